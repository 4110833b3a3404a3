#include <vlibc/err.h>

namespace {

struct ErrState {
    uint32_t code = 0;
    const char *file = nullptr;
    uint32_t line = 0;
};

thread_local ErrState t_err;

}  // namespace

void VLIBCErrSet(uint32_t code, const char *file, uint32_t line) {
    t_err.code = code;
    t_err.file = file;
    t_err.line = line;
}

uint32_t VLIBCErrGet() {
    return t_err.code;
}

const char *VLIBCErrFileGet() {
    return t_err.file;
}

uint32_t VLIBCErrLineGet() {
    return t_err.line;
}

const char *VLIBIErrFileText() {
    return t_err.file ? t_err.file : "(null)";
}

void VLIBIArgFail(const char *condition, const char *file, int line) {
    syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", file, line, condition, 0);
    VLIBCErrSet(ERR_BAD_PARAM, file, static_cast<uint32_t>(line));
}
