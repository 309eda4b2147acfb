// Substitute for the framework's persistent streams: typed records that
// modules write and read back. Every value carries its type, so a record
// read with other types than it was written with, or cut short, puts the
// input stream into the failed state instead of yielding garbage.
#pragma once

#include <cstdint>
#include <string>

#include "corvane.h"

class IF_API IfPerOStream {
public:
    IfPerOStream() = default;
    virtual ~IfPerOStream() = default;
    IfPerOStream(const IfPerOStream&) = delete;
    IfPerOStream& operator=(const IfPerOStream&) = delete;

    IfPerOStream& operator<<(bool value);
    IfPerOStream& operator<<(int value);
    IfPerOStream& operator<<(unsigned int value);
    IfPerOStream& operator<<(unsigned long value);
    IfPerOStream& operator<<(const std::string& value);
    IfPerOStream& operator<<(const char* value);

    bool good() const { return good_; }
    // Puts the stream into the failed state (a full disk, a closed store).
    void SetFailed() { good_ = false; }
    // The record written so far.
    const std::string& Data() const { return data_; }

private:
    void Put(char tag, const void* bytes, size_t size);
    std::string data_;
    bool good_ = true;
};

class IF_API IfPerIStream {
public:
    explicit IfPerIStream(std::string data) : data_(std::move(data)) {}
    virtual ~IfPerIStream() = default;
    IfPerIStream(const IfPerIStream&) = delete;
    IfPerIStream& operator=(const IfPerIStream&) = delete;

    // On a failure the target is left as it was and the stream stays failed.
    IfPerIStream& operator>>(bool& value);
    IfPerIStream& operator>>(int& value);
    IfPerIStream& operator>>(unsigned int& value);
    IfPerIStream& operator>>(unsigned long& value);
    IfPerIStream& operator>>(std::string& value);

    bool good() const { return good_; }
    bool AtEnd() const { return pos_ == data_.size(); }

private:
    bool Take(char tag, void* bytes, size_t size);
    std::string data_;
    size_t pos_ = 0;
    bool good_ = true;
};
