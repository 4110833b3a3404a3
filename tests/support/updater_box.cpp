/*
 * Turns the fact structs into the version files the updater reads, for the running box and for a
 * patch directory. The text builders are separate from the writers, so tests can alter a text or
 * put it elsewhere.
 */
#include "updater_box.h"

#include <unistd.h>

#include "appliance.h"

namespace vorn::test {

std::string SystemVersionText(const BoxFacts &box) {
    return "majorversion=\"" + box.major + "\"\nminorversion=\"" + box.minor + "\"\nbuildphase=\"" +
           box.buildphase + "\"\nproductversion=\"" + box.productversion + "\"\nbuildnumber=\"" +
           box.buildnumber + "\"\n";
}

void WriteBox(const BoxFacts &box) {
    // The extra lines follow the model key directly, so each must bring its own newline. All the
    // files are set on each call, which keeps an earlier box from showing through.
    WriteFile("/etc.defaults/vorninfo.conf", "unique=\"" + box.unique + "\"\n" + box.conf);
    WriteFile("/etc.defaults/VERSION", SystemVersionText(box));
    if (box.installed)
        WriteFile("/initrd", "");
    else
        RemoveTree("/initrd");
}

std::string PatchVersionText(const PatchFacts &patch) {
    // The sizes are written without quotes, the other values with them.
    return "unique=\"" + patch.unique + "\"\nmajorversion=\"" + patch.major +
           "\"\nminorversion=\"" + patch.minor + "\"\nbuildphase=\"" + patch.buildphase +
           "\"\nproductversion=\"" + patch.productversion + "\"\nbuildnumber=\"" +
           patch.buildnumber + "\"\nextractsize=" + patch.extractsize +
           "\npackageextractsize=" + patch.packageextractsize +
           "\nindexdbextractsize=" + patch.indexdbextractsize +
           "\nvornhdpackimgextractsize=" + patch.vornhdpackimgextractsize + "\n";
}

std::string MakePatch(const std::string &dir, const PatchFacts &patch) {
    WriteFile(dir + "/VERSION", PatchVersionText(patch));
    const std::string program = dir + "/updater";
    ::unlink(program.c_str());  // a copy that still runs keeps its own
    // Linux refuses to open a running program's file for writing (ETXTBSY), hence the unlink
    // before this copy.
    WriteFile(program, ReadFile(BuiltProgram("updater")), 0755);
    return program;
}

}  // namespace vorn::test
