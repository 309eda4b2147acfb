#include "corvane_streams.h"

#include <cstring>

namespace {
enum : char { kBool = 'b', kInt = 'i', kUnsigned = 'u', kUnsignedLong = 'l', kString = 's' };
}  // namespace

void IfPerOStream::Put(char tag, const void* bytes, size_t size) {
    if (!good_) return;
    data_.push_back(tag);
    data_.append(static_cast<const char*>(bytes), size);
}

IfPerOStream& IfPerOStream::operator<<(bool value) {
    const uint8_t b = value ? 1 : 0;
    Put(kBool, &b, 1);
    return *this;
}

IfPerOStream& IfPerOStream::operator<<(int value) {
    const int32_t v = value;
    Put(kInt, &v, sizeof v);
    return *this;
}

IfPerOStream& IfPerOStream::operator<<(unsigned int value) {
    const uint32_t v = value;
    Put(kUnsigned, &v, sizeof v);
    return *this;
}

IfPerOStream& IfPerOStream::operator<<(unsigned long value) {
    // Stored in 32 bits, as the framework's records always were.
    const uint32_t v = static_cast<uint32_t>(value);
    Put(kUnsignedLong, &v, sizeof v);
    return *this;
}

IfPerOStream& IfPerOStream::operator<<(const std::string& value) {
    const uint32_t n = static_cast<uint32_t>(value.size());
    Put(kString, &n, sizeof n);
    if (good_) data_.append(value);
    return *this;
}

IfPerOStream& IfPerOStream::operator<<(const char* value) { return *this << std::string(value ? value : ""); }

bool IfPerIStream::Take(char tag, void* bytes, size_t size) {
    if (!good_ || pos_ + 1 + size > data_.size() || data_[pos_] != tag) {
        good_ = false;
        return false;
    }
    std::memcpy(bytes, data_.data() + pos_ + 1, size);
    pos_ += 1 + size;
    return true;
}

IfPerIStream& IfPerIStream::operator>>(bool& value) {
    uint8_t b = 0;
    if (Take(kBool, &b, 1)) value = b != 0;
    return *this;
}

IfPerIStream& IfPerIStream::operator>>(int& value) {
    int32_t v = 0;
    if (Take(kInt, &v, sizeof v)) value = v;
    return *this;
}

IfPerIStream& IfPerIStream::operator>>(unsigned int& value) {
    uint32_t v = 0;
    if (Take(kUnsigned, &v, sizeof v)) value = v;
    return *this;
}

IfPerIStream& IfPerIStream::operator>>(unsigned long& value) {
    uint32_t v = 0;
    if (Take(kUnsignedLong, &v, sizeof v)) value = v;
    return *this;
}

IfPerIStream& IfPerIStream::operator>>(std::string& value) {
    uint32_t n = 0;
    const size_t start = pos_;
    if (!Take(kString, &n, sizeof n)) return *this;
    if (data_.size() - pos_ < n) {
        pos_ = start;
        good_ = false;
        return *this;
    }
    value.assign(data_, pos_, n);
    pos_ += n;
    return *this;
}
