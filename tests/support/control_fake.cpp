#include "control_fake.h"

#include <cerrno>
#include <sys/ioctl.h>

#include <sound/asound.h>

FakeControl::FakeControl(std::vector<FakeElement> list) : elements(std::move(list))
{
    fake.on(SNDRV_CTL_IOCTL_ELEM_LIST, [this](void* arg) {
        auto* l = static_cast<snd_ctl_elem_list*>(arg);
        const unsigned count = static_cast<unsigned>(elements.size());
        unsigned used = 0;
        for (unsigned i = l->offset; i < count && used < l->space && l->pids; i++, used++) {
            snd_ctl_elem_id id{};
            id.numid = elements[i].numid;
            id.iface = SNDRV_CTL_ELEM_IFACE_MIXER;
            memcpy(id.name, elements[i].name.data(), std::min(elements[i].name.size(), sizeof id.name));
            l->pids[used] = id;
        }
        l->used = used;
        l->count = count;
        return 0;
    });
    // Information, reads and writes name their element by numid; one the device lacks is ENOENT.
    for (unsigned long request : {SNDRV_CTL_IOCTL_ELEM_INFO, SNDRV_CTL_IOCTL_ELEM_READ, SNDRV_CTL_IOCTL_ELEM_WRITE}) {
        fake.on(request, [this, request](void* arg) {
            const snd_ctl_elem_id& id = request == SNDRV_CTL_IOCTL_ELEM_INFO
                                            ? static_cast<snd_ctl_elem_info*>(arg)->id
                                            : static_cast<snd_ctl_elem_value*>(arg)->id;
            FakeElement* e = find(id.numid);
            if (!e) {
                errno = ENOENT;
                return -1;
            }
            if (request == SNDRV_CTL_IOCTL_ELEM_INFO) {
                auto* info = static_cast<snd_ctl_elem_info*>(arg);
                info->type = SNDRV_CTL_ELEM_TYPE_INTEGER;
                info->count = static_cast<unsigned>(e->values.size());
                return 0;
            }
            auto* v = static_cast<snd_ctl_elem_value*>(arg);
            for (size_t i = 0; i < e->values.size(); i++) {
                if (request == SNDRV_CTL_IOCTL_ELEM_READ)
                    v->value.integer.value[i] = e->values[i];
                else
                    e->values[i] = v->value.integer.value[i];
            }
            return 0;
        });
    }
}

FakeElement* FakeControl::find(unsigned numid)
{
    for (FakeElement& e : elements)
        if (e.numid == numid)
            return &e;
    return nullptr;
}

std::vector<FakeControl::Write> FakeControl::writes(size_t count) const
{
    std::vector<Write> out;
    for (const IoctlCall& call : fake.calls_of(SNDRV_CTL_IOCTL_ELEM_WRITE)) {
        const auto v = call.as<snd_ctl_elem_value>();
        Write w{v.id.numid, {}};
        for (size_t i = 0; i < count; i++)
            w.values.push_back(v.value.integer.value[i]);
        out.push_back(w);
    }
    return out;
}
