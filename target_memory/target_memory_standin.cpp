#include "target_memory_standin.h"

#include <fstream>

#include "dbu_messages.h"

namespace {
struct Ddf {
    std::string path;
    bool exists = false;
};
Ddf& Store() {
    static Ddf ddf;
    return ddf;
}
}  // namespace

int16_t DbuDdfLoad(const std::string& path, bool) {
    Store().path = path;
    Store().exists = std::ifstream(path).is_open();
    return 0;
}

bool DbuDdfCheckExists() {
    if (Store().exists) return true;
    DbuWarning("The device description file: " + Store().path +
               " \ndefined on the Project->Options->Debugger page does not exist. Unable to continue.");
    return false;
}

std::string DbuDdfGetPath() { return Store().path; }
