// The system's one exception type. It lives at the bottom so that every
// layer can raise and catch the same errors.
#pragma once

class DbuErrorException {
public:
    enum Code { kQuietAbort = 0, kFatal = 1, kUserError = 2, kPostFailure = 3 };
    explicit DbuErrorException(int code) : code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};
