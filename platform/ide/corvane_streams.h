// Substitute for the framework's persistent streams: typed records that
// modules write and read back, either in memory or as one key of a
// persistent storage. Every value carries its type, so a record read with
// other types than it was written with, or cut short, puts the input stream
// into the failed state instead of yielding garbage.
//
// A record also has a text form (Get, and the input stream made from one):
// one field per blank-separated token, "b1" (bool), "i-5" (int), "u7"
// (unsigned), "l9" (32-bit unsigned long) and "sTEXT" (string, escaped as
// IfEscapeText does), for example "b1 sSTD_CODE".
#pragma once

#include <cstdint>
#include <string>

#include "platform/ide/corvane.h"

class IfPersistentStorage;

class IF_API IfPerOStream {
public:
    // In memory.
    IfPerOStream() = default;
    // The record of one key; written to the storage when the stream is
    // closed (at the latest when it dies), unless it failed. A null storage
    // gives a failed stream.
    IfPerOStream(IfPersistentStorage* storage, const std::string& section, const std::string& key);
    virtual ~IfPerOStream();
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
    // The text form of the record; false for a failed stream.
    bool Get(std::string& text) const;
    // Stores the record of a storage stream once; answers whether it was
    // stored. Nothing more can be written afterwards.
    bool Close();

private:
    void Put(char tag, const void* bytes, size_t size);
    std::string data_;
    bool good_ = true;
    IfPersistentStorage* storage_ = nullptr;
    std::string section_, key_;
    bool closed_ = false;
};

// Asks for the input stream made from a record's text form.
struct IfTextForm {};

class IF_API IfPerIStream {
public:
    // The record as Data() gave it.
    explicit IfPerIStream(std::string data) : data_(std::move(data)) {}
    // A record's text form; a malformed text gives a failed stream.
    IfPerIStream(IfTextForm, const std::string& text);
    // The record of one key; failed when the storage or the key is missing.
    IfPerIStream(const IfPersistentStorage* storage, const std::string& section, const std::string& key);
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
