// Takes the place of the hardware library's device ioctls (vornhw/device_io.h)
// while it lives: records every request with the path its descriptor is open
// on and the record as the caller passed it, and answers through a handler.
// Header only: only tests that link the hardware library include it.
#pragma once

#include <linux/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <vornhw/device_io.h>

namespace vorn::test {

class FakeDeviceIoctl : public vornhw::DeviceIoctl {
  public:
    struct Call {
        std::string path;
        unsigned long request = 0;
        std::vector<uint8_t> record;  // the request's bytes before the answer
    };
    // May fill the record; returns the ioctl's result (-1 with errno set).
    using Handler = std::function<int(unsigned long request, std::span<uint8_t> record)>;

    // Without a handler every request succeeds and leaves the record alone.
    explicit FakeDeviceIoctl(Handler handler = {})
        : handler_(std::move(handler)), previous_(vornhw::SetDeviceIoctl(this)) {}
    FakeDeviceIoctl(const FakeDeviceIoctl &) = delete;
    FakeDeviceIoctl &operator=(const FakeDeviceIoctl &) = delete;
    ~FakeDeviceIoctl() override { vornhw::SetDeviceIoctl(previous_); }

    const std::vector<Call> &Calls() const { return calls_; }

    int Ioctl(int fd, unsigned long request, void *arg) override {
        std::span<uint8_t> record(static_cast<uint8_t *>(arg), _IOC_SIZE(request));
        calls_.push_back({PathOf(fd), request, {record.begin(), record.end()}});
        return handler_ ? handler_(request, record) : 0;
    }

  private:
    static std::string PathOf(int fd) {
        char buf[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

    Handler handler_;
    vornhw::DeviceIoctl *previous_;
    std::vector<Call> calls_;
};

}  // namespace vorn::test
