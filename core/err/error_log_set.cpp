#include <unistd.h>

#include <cstdio>

#include <vlibc/err.h>

int VLIBCErrorLogSet(const char *path, const char *text) {
    if (!path || !text) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    FILE *fp = std::fopen(path, "a+e");
    if (!fp) {
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    if (std::fputs(text, fp) == EOF || std::fputc('\n', fp) == EOF) {
        VLIBC_ERR_SET(ERR_WRITE);
        std::fclose(fp);
        return -1;
    }
    // The line is handed over; a late flush or sync failure does not change the
    // answer, but it must not go unnoticed either.
    if (std::fflush(fp) != 0 || fsync(fileno(fp)) != 0) {
        VLIBC_LOG_ERR("failed to flush %s [%m]", path);
    }
    std::fclose(fp);
    return 0;
}
