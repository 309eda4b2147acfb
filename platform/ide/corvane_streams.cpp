/*
 * Writes and reads records as one byte string: each field is a tag character followed by its raw
 * value, and a string has a 32-bit length before its bytes. The output stream appends fields
 * through Put and hands the record to its storage once, in Close; the input stream consumes them
 * through Take, in the same order and with the same types. Get and DataFromText convert between
 * these bytes and the text form. A failure in either stream is lasting, so callers may chain
 * operators and test good() once at the end.
 */
#include "platform/ide/corvane_streams.h"

#include <cstring>
#include <sstream>

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include "platform/ide/corvane_storage.h"

namespace {
// Each tag is both the byte in a record and the first letter of a text token, so changing one
// breaks records already stored.
enum : char { kBool = 'b', kInt = 'i', kUnsigned = 'u', kUnsignedLong = 'l', kString = 's' };

// Copies because a field may start at any offset, where a direct read could be misaligned. The
// caller must know that enough bytes follow.
template <class T>
T Read(const std::string& data, size_t at) {
    T value;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
}

// Must lay out fields exactly as IfPerOStream::Put does, since Take reads both. Values keep the
// machine's own byte order.
template <class T>
void Append(std::string& data, char tag, T value) {
    data.push_back(tag);
    data.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Appends as it goes, so after a failure data holds the fields before the bad token; the caller
// has to discard them.
bool DataFromText(const std::string& text, std::string& data) {
    std::istringstream tokens(text);
    std::string token;
    while (tokens >> token) {
        // Extraction never yields an empty token, so there is a first character. "i-5" splits into
        // the tag i and the payload "-5".
        const std::string payload = token.substr(1);
        int32_t number = 0;
        uint32_t count = 0;
        switch (token[0]) {
            case kBool:
                if (payload != "0" && payload != "1") return false;
                Append<uint8_t>(data, kBool, payload == "1" ? 1 : 0);
                break;
            case kInt:
                if (!boost::conversion::try_lexical_convert(payload, number)) return false;
                Append<int32_t>(data, kInt, number);
                break;
            // An empty payload is refused too: its first character reads as the null character,
            // and the conversion then fails.
            case kUnsigned:
            case kUnsignedLong:
                // The conversion would wrap a negative number round.
                if (payload[0] == '-' || !boost::conversion::try_lexical_convert(payload, count)) return false;
                Append<uint32_t>(data, token[0], count);
                break;
            case kString: {
                std::string plain;
                if (!IfUnescapeText(payload, plain)) return false;
                // The length counts unescaped bytes: "sa%20b" gives 3. A lone "s" is the empty
                // string.
                Append<uint32_t>(data, kString, static_cast<uint32_t>(plain.size()));
                data += plain;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}
}  // namespace

IfPerOStream::IfPerOStream(IfPersistentStorage* storage, const std::string& section, const std::string& key)
    : good_(storage != nullptr), storage_(storage), section_(section), key_(key) {}

// Stores a record nobody closed. The answer is lost here, so a caller who needs it must call
// Close.
IfPerOStream::~IfPerOStream() { Close(); }

// A stream in memory answers false and stays writable. For a storage stream closed_ is set before
// the failure test, so a failed one is closed as well, and a second call answers false even after
// a successful first.
bool IfPerOStream::Close() {
    if (closed_ || !storage_) return false;
    closed_ = true;
    if (!good_) return false;
    storage_->Store(section_, key_, data_);
    return true;
}

// Reads without bounds checks because data_ is filled only by the operators, which write complete
// fields. text is left alone on failure.
bool IfPerOStream::Get(std::string& text) const {
    if (!good_) return false;
    std::string out;
    for (size_t at = 0; at < data_.size();) {
        if (!out.empty()) out.push_back(' ');
        const char tag = data_[at++];
        out.push_back(tag);
        switch (tag) {
            case kBool:
                out += data_[at] ? "1" : "0";
                at += 1;
                break;
            case kInt:
                out += std::to_string(Read<int32_t>(data_, at));
                at += 4;
                break;
            case kUnsigned:
            case kUnsignedLong:
                out += std::to_string(Read<uint32_t>(data_, at));
                at += 4;
                break;
            // Only strings are left. The string "ab" takes 7 bytes: the tag, 4 for the length and
            // 2 of text.
            default: {
                const uint32_t n = Read<uint32_t>(data_, at);
                out += IfEscapeText(data_.substr(at + 4, n));
                at += 4 + n;
                break;
            }
        }
    }
    text = out;
    return true;
}

void IfPerOStream::Put(char tag, const void* bytes, size_t size) {
    // Whatever comes after the close would never reach the storage.
    if (closed_) good_ = false;
    if (!good_) return;
    data_.push_back(tag);
    data_.append(static_cast<const char*>(bytes), size);
}

IfPerOStream& IfPerOStream::operator<<(bool value) {
    // Exactly one byte, whatever size bool has on the platform.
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
    // Put may just have failed the stream because it was closed; without this test the text would
    // be appended with no tag or length.
    if (good_) data_.append(value);
    return *this;
}

// Without this overload a literal would convert to bool and be written as one. A null pointer is
// written as an empty string.
IfPerOStream& IfPerOStream::operator<<(const char* value) { return *this << std::string(value ? value : ""); }

IfPerIStream::IfPerIStream(IfTextForm, const std::string& text) {
    if (!DataFromText(text, data_)) {
        // Removes the fields converted before the bad token.
        data_.clear();
        good_ = false;
    }
}

IfPerIStream::IfPerIStream(const IfPersistentStorage* storage, const std::string& section, const std::string& key) {
    // Load finds only text values, so a key holding an int also gives a failed stream.
    good_ = storage && storage->Load(section, key, data_);
}

// Needs the tag and size more bytes: an int takes 5. On failure neither pos_ nor the target moves.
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
    // Has its own tag, so it does not read a field written as unsigned int, although both take 32
    // bits.
    if (Take(kUnsignedLong, &v, sizeof v)) value = v;
    return *this;
}

IfPerIStream& IfPerIStream::operator>>(std::string& value) {
    uint32_t n = 0;
    const size_t start = pos_;
    if (!Take(kString, &n, sizeof n)) return *this;
    // Compares with what is left instead of adding n to pos_, which could overflow on a damaged
    // length. Going back to start leaves the position at the tag.
    if (data_.size() - pos_ < n) {
        pos_ = start;
        good_ = false;
        return *this;
    }
    value.assign(data_, pos_, n);
    pos_ += n;
    return *this;
}
