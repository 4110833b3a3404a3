// A simulated appliance for tests of the updater program: the box's platform
// and version files, and patch directories that carry the built program.
#pragma once

#include <string>

namespace vorn::test {

// The running system. The defaults describe an installed box of build 25556.
struct BoxFacts {
    std::string unique = "vorn_x86_v1000";
    std::string major = "6";
    std::string minor = "2";
    std::string buildphase = "3";
    std::string productversion = "6.2.4";
    std::string buildnumber = "25556";
    // "/initrd" is there on an installed system, absent in the network install.
    bool installed = true;
    // Further lines of "/etc.defaults/vorninfo.conf", e.g. "support_emmc_boot=yes\n".
    std::string conf = "";
};

// The running system's "VERSION" text.
std::string SystemVersionText(const BoxFacts &box = {});

// Writes "/etc.defaults/vorninfo.conf", "/etc.defaults/VERSION" and "/initrd"
// (or removes it).
void WriteBox(const BoxFacts &box = {});

// A patch newer than the default box, for the same model.
struct PatchFacts {
    std::string unique = "vorn_x86_v1000";
    std::string major = "7";
    std::string minor = "0";
    std::string buildphase = "1";
    std::string productversion = "7.0";
    std::string buildnumber = "40000";
    // KB once extracted: the system archive and the packages.
    std::string extractsize = "1024";
    std::string packageextractsize = "0";
    std::string indexdbextractsize = "0";
    std::string vornhdpackimgextractsize = "0";
};

// The patch's "VERSION" text.
std::string PatchVersionText(const PatchFacts &patch = {});

// Makes `dir` a patch directory with its "VERSION" and a copy of the built
// updater; the copy's path, to run it as the appliance's tooling does.
std::string MakePatch(const std::string &dir, const PatchFacts &patch = {});

}  // namespace vorn::test
