#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include <vlibc/conf.h>

namespace {

constexpr unsigned char Mask(size_t i) {
    return static_cast<unsigned char>(0xA5 + 29 * i);
}

// A text kept scrambled in the binary and unscrambled only as it is printed,
// so that it cannot be found or patched as a plain string.
template <size_t N>
class Scrambled {
  public:
    consteval explicit Scrambled(const char (&text)[N]) {
        for (size_t i = 0; i + 1 < N; ++i)
            bytes_[i] = static_cast<unsigned char>(text[i]) ^ Mask(i);
    }
    void Print(FILE *out) const {
        for (size_t i = 0; i + 1 < N; ++i)
            std::fputc(bytes_[i] ^ Mask(i), out);
    }

  private:
    std::array<unsigned char, N - 1> bytes_{};
};

constexpr Scrambled kOpening("updater " VORN_UPDATER_VERSION ", copyright (c) ");
constexpr Scrambled kClosing(" the updater authors. All rights reserved.");

}  // namespace

void VLIBCBannerPrint() {
    // The compiler's build date, "Mmm dd yyyy": the year is its last word.
    constexpr std::string_view kBuildDate = __DATE__;
    const size_t blank = kBuildDate.rfind(' ');
    if (blank == std::string_view::npos)
        return;
    const std::string_view year = kBuildDate.substr(blank + 1);
    kOpening.Print(stdout);
    std::fwrite(year.data(), 1, year.size(), stdout);
    kClosing.Print(stdout);
    std::fputc('\n', stdout);
}
