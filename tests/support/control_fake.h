// An ALSA control device on the recording fake: a list of integer elements answered as the
// kernel's ELEM_LIST, ELEM_INFO, ELEM_READ and ELEM_WRITE answer them, every request recorded.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "device_fake.h"

struct FakeElement {
    unsigned numid;
    std::string name;
    std::vector<long> values;  // as many as the element has (its info's count)
};

class FakeControl {
public:
    explicit FakeControl(std::vector<FakeElement> elements);

    FakeDevice fake;
    std::vector<FakeElement> elements;

    // A handle on the device as the code holds it once open (descriptor 7, the fake's calls).
    Device device() const { return fake.device(7); }

    // The values of every ELEM_WRITE so far, first count of each, with the numid written.
    struct Write {
        unsigned numid;
        std::vector<long> values;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes(size_t count) const;

private:
    FakeElement* find(unsigned numid);
};

// How gtest shows a write: "numid 6: 176 171".
inline void PrintTo(const FakeControl::Write& w, std::ostream* os)
{
    *os << "numid " << w.numid << ":";
    for (long v : w.values)
        *os << " " << v;
}
