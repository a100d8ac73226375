#include "device_fake.h"

#include <cerrno>
#include <linux/ioctl.h>
#include <sys/mman.h>

FakeDevice::FakeDevice() : ops_(KERNEL_DEVICE)
{
    ops_.open = open_path;
    ops_.ioctl = dispatch;
    ops_.context = this;
}

int FakeDevice::open_path(void* context, const char* path, int flags)
{
    auto* fake = static_cast<FakeDevice*>(context);
    {
        std::lock_guard<std::mutex> hold(fake->lock_);
        fake->opened_.emplace_back(path);
    }
    return KERNEL_DEVICE.open(nullptr, path, flags);
}

void FakeDevice::map_memory(size_t bytes)
{
    memory_.assign(bytes, 0);
    ops_.mmap = map_from_memory;
    ops_.munmap = unmap_from_memory;
}

void* FakeDevice::map_from_memory(void* context, int, size_t length, off_t offset)
{
    auto* fake = static_cast<FakeDevice*>(context);
    if (offset < 0 || static_cast<size_t>(offset) > fake->memory_.size() ||
        length > fake->memory_.size() - static_cast<size_t>(offset)) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return fake->memory_.data() + offset;
}

int FakeDevice::unmap_from_memory(void*, void*, size_t)
{
    return 0;
}

std::vector<std::string> FakeDevice::opened() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return opened_;
}

void FakeDevice::answer(unsigned long request, IoctlAnswer how)
{
    std::lock_guard<std::mutex> hold(lock_);
    table_[request] = std::move(how);
}

void FakeDevice::on(unsigned long request, std::function<int(void* arg)> handler)
{
    IoctlAnswer how;
    how.handler = std::move(handler);
    answer(request, std::move(how));
}

void FakeDevice::refuse(unsigned long request, int error)
{
    answer(request, IoctlAnswer{-1, error, {}, {}});
}

std::vector<IoctlCall> FakeDevice::calls() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

std::vector<IoctlCall> FakeDevice::calls_of(unsigned long request) const
{
    std::vector<IoctlCall> out;
    for (const IoctlCall& c : calls())
        if (c.request == request)
            out.push_back(c);
    return out;
}

std::vector<unsigned long> FakeDevice::requests() const
{
    std::vector<unsigned long> out;
    for (const IoctlCall& c : calls())
        out.push_back(c.request);
    return out;
}

void FakeDevice::forget_calls()
{
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
}

int FakeDevice::dispatch(void* context, int fd, unsigned long request, void* arg)
{
    return static_cast<FakeDevice*>(context)->take(fd, request, arg);
}

int FakeDevice::take(int fd, unsigned long request, void* arg)
{
    IoctlCall call;
    call.fd = fd;
    call.request = request;
    const size_t size = _IOC_SIZE(request);
    if (arg && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(arg);
        call.arg.assign(bytes, bytes + size);
    }
    IoctlAnswer how;
    bool known = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(std::move(call));
        if (auto it = table_.find(request); it != table_.end()) {
            how = it->second;
            known = true;
        }
    }
    if (!known) {
        errno = ENOTTY;
        return -1;
    }
    if (how.handler)
        return how.handler(arg);
    if (!how.bytes.empty() && arg)
        memcpy(arg, how.bytes.data(), std::min(how.bytes.size(), size));
    if (how.result == -1)
        errno = how.error;
    return how.result;
}
