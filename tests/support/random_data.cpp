#include "random_data.h"

#include <random>

namespace vorn::test {

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string data(size, '\0');
    for (char &c : data)
        c = static_cast<char>(gen() & 0xFF);
    return data;
}

}  // namespace vorn::test
