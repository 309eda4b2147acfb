#include "target_memory_standin.h"

#include "dbu_messages.h"

bool DbuDdfCheckExists() {
    DbuWarning("The device description file:  \ndefined on the Project->Options->Debugger page does not exist. Unable to continue.");
    return false;
}
