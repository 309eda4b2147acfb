// The kernel table's type names every slot the client calls by name: each
// name is the slot's signature (a function pointer type) and its constant
// the slot's number. Nothing runs; a missing or misnumbered slot does not
// compile.
#include <type_traits>

#include "kernel_abi/dk_abi.h"

namespace {

// Turns one slot declaration into a compile-time yes or no. The type argument is the slot's name
// in the table, the first number its constant and the second the number written out here, so the
// constant is compared with an independent copy and not with itself. It is constexpr because
// static_assert accepts only constant expressions.
template <class Fn>
constexpr bool Slot(int number, int expected) {
    // Both type checks are needed. A void* is a pointer but does not point to a function, and a
    // plain function type is a function but not a pointer; either gives false. Parameters and
    // return type are not compared, so a changed signature still passes here.
    return std::is_pointer<Fn>::value && std::is_function<std::remove_pointer_t<Fn>>::value && number == expected;
}

// The list is sorted by name, not by number, so a new slot goes in at its alphabetical place. Here
// the constant must be 193; at 192 it would collide with SetBreakpoint, and a clear would reach
// the function that sets.
static_assert(Slot<DkKernelFunctions_1::ClearBreakpoint>(DkKernelFunctions_1::kClearBreakpoint, 193));
// The slots with Ule in their names take numbers 230 to 241 and 243 to 247. Number 242 between
// them belongs to FreeLocationArray.
static_assert(Slot<DkKernelFunctions_1::CopyUle>(DkKernelFunctions_1::kCopyUle, 230));
static_assert(Slot<DkKernelFunctions_1::EvaluateUle>(DkKernelFunctions_1::kEvaluateUle, 241));
// Each list getter has its own free slot one number above it: categories 276 and 277, user
// breakpoints 274 and 275, tasks 223 and 224. An array has to go back through the slot that
// matches its getter, so a shift by one would mix fetching with freeing.
static_assert(Slot<DkKernelFunctions_1::FreeBreakCategories>(DkKernelFunctions_1::kFreeBreakCategories, 277));
// A code range array and a single code range are given back through different slots, 203 here and
// 202 for ReleaseCodeRange.
static_assert(Slot<DkKernelFunctions_1::FreeCodeRangeArray>(DkKernelFunctions_1::kFreeCodeRangeArray, 203));
static_assert(Slot<DkKernelFunctions_1::FreeExpression>(DkKernelFunctions_1::kFreeExpression, 155));
static_assert(Slot<DkKernelFunctions_1::FreeLocationArray>(DkKernelFunctions_1::kFreeLocationArray, 242));
// Number 20 is the slot that the frame tests mean when they say that texts were handed back.
static_assert(Slot<DkKernelFunctions_1::FreeString>(DkKernelFunctions_1::kFreeString, 20));
static_assert(Slot<DkKernelFunctions_1::FreeTaskList>(DkKernelFunctions_1::kFreeTaskList, 224));
static_assert(Slot<DkKernelFunctions_1::FreeUserBreakpoints>(DkKernelFunctions_1::kFreeUserBreakpoints, 275));
static_assert(Slot<DkKernelFunctions_1::GetBlockCodeRange>(DkKernelFunctions_1::kGetBlockCodeRange, 218));
static_assert(Slot<DkKernelFunctions_1::GetBlockListItems>(DkKernelFunctions_1::kGetBlockListItems, 217));
static_assert(Slot<DkKernelFunctions_1::GetBlocksAtLocation>(DkKernelFunctions_1::kGetBlocksAtLocation, 216));
static_assert(Slot<DkKernelFunctions_1::GetBreakCategories>(DkKernelFunctions_1::kGetBreakCategories, 276));
static_assert(Slot<DkKernelFunctions_1::GetCodeRangeFunction>(DkKernelFunctions_1::kGetCodeRangeFunction, 206));
static_assert(Slot<DkKernelFunctions_1::GetCodeRangeInfo>(DkKernelFunctions_1::kGetCodeRangeInfo, 201));
static_assert(Slot<DkKernelFunctions_1::GetCodeRangeListItems>(DkKernelFunctions_1::kGetCodeRangeListItems, 214));
static_assert(Slot<DkKernelFunctions_1::GetCodeRangeSymbol>(DkKernelFunctions_1::kGetCodeRangeSymbol, 209));
// This slot and the next have neighbouring numbers and similar names, one looking up by location
// and the other by position. Exchanged constants would still compile everywhere else, and only the
// numbers written here tell them apart.
static_assert(Slot<DkKernelFunctions_1::GetCodeRangesAtLocation>(DkKernelFunctions_1::kGetCodeRangesAtLocation, 212));
static_assert(Slot<DkKernelFunctions_1::GetCodeRangesAtPosition>(DkKernelFunctions_1::kGetCodeRangesAtPosition, 213));
static_assert(Slot<DkKernelFunctions_1::GetCurrentTask>(DkKernelFunctions_1::kGetCurrentTask, 226));
static_assert(Slot<DkKernelFunctions_1::GetCycleCounter>(DkKernelFunctions_1::kGetCycleCounter, 34));
static_assert(Slot<DkKernelFunctions_1::GetNamedValueText>(DkKernelFunctions_1::kGetNamedValueText, 37));
static_assert(Slot<DkKernelFunctions_1::GetSourceText>(DkKernelFunctions_1::kGetSourceText, 219));
static_assert(Slot<DkKernelFunctions_1::GetSymbolAsKind>(DkKernelFunctions_1::kGetSymbolAsKind, 109));
static_assert(Slot<DkKernelFunctions_1::GetTaskList>(DkKernelFunctions_1::kGetTaskList, 223));
static_assert(Slot<DkKernelFunctions_1::GetTaskName>(DkKernelFunctions_1::kGetTaskName, 225));
static_assert(Slot<DkKernelFunctions_1::GetUleAutoSize>(DkKernelFunctions_1::kGetUleAutoSize, 245));
static_assert(Slot<DkKernelFunctions_1::GetUleCodeRanges>(DkKernelFunctions_1::kGetUleCodeRanges, 239));
static_assert(Slot<DkKernelFunctions_1::GetUleExpressionLocation>(DkKernelFunctions_1::kGetUleExpressionLocation, 240));
// The setter comes directly before the getter in the table: 246 sets the function scope and 247
// reads it, just as 243 sets the size and 244 reads it.
static_assert(Slot<DkKernelFunctions_1::GetUleFunctionScope>(DkKernelFunctions_1::kGetUleFunctionScope, 247));
static_assert(Slot<DkKernelFunctions_1::GetUleKind>(DkKernelFunctions_1::kGetUleKind, 233));
static_assert(Slot<DkKernelFunctions_1::GetUleLocations>(DkKernelFunctions_1::kGetUleLocations, 235));
static_assert(Slot<DkKernelFunctions_1::GetUleSize>(DkKernelFunctions_1::kGetUleSize, 244));
static_assert(Slot<DkKernelFunctions_1::GetUleSourcePosition>(DkKernelFunctions_1::kGetUleSourcePosition, 238));
static_assert(Slot<DkKernelFunctions_1::GetUleText>(DkKernelFunctions_1::kGetUleText, 234));
static_assert(Slot<DkKernelFunctions_1::GetUserBreakpointCategory>(DkKernelFunctions_1::kGetUserBreakpointCategory,
                                                                   273));
static_assert(Slot<DkKernelFunctions_1::GetUserBreakpointId>(DkKernelFunctions_1::kGetUserBreakpointId, 257));
static_assert(Slot<DkKernelFunctions_1::GetUserBreakpoints>(DkKernelFunctions_1::kGetUserBreakpoints, 274));
static_assert(Slot<DkKernelFunctions_1::IsCurrentTask>(DkKernelFunctions_1::kIsCurrentTask, 227));
static_assert(Slot<DkKernelFunctions_1::IsLocationValid>(DkKernelFunctions_1::kIsLocationValid, 67));
static_assert(Slot<DkKernelFunctions_1::IsTargetRunning>(DkKernelFunctions_1::kIsTargetRunning, 32));
static_assert(Slot<DkKernelFunctions_1::LocationToText>(DkKernelFunctions_1::kLocationToText, 72));
static_assert(Slot<DkKernelFunctions_1::MakeAbsoluteUle>(DkKernelFunctions_1::kMakeAbsoluteUle, 237));
static_assert(Slot<DkKernelFunctions_1::MakeSourceUle>(DkKernelFunctions_1::kMakeSourceUle, 236));
// Values are made through 127 and released through 128, so these two constants must move together.
static_assert(Slot<DkKernelFunctions_1::NewValue>(DkKernelFunctions_1::kNewValue, 127));
static_assert(Slot<DkKernelFunctions_1::NextFunctionRange>(DkKernelFunctions_1::kNextFunctionRange, 211));
static_assert(Slot<DkKernelFunctions_1::ParseUle>(DkKernelFunctions_1::kParseUle, 232));
static_assert(Slot<DkKernelFunctions_1::PostEvent>(DkKernelFunctions_1::kPostEvent, 19));
// Registering and unregistering are neighbours with the register slot first: alias resolvers 11
// and 12, path expanders 13 and 14, task providers 221 and 222, break categories 271 and 272.
static_assert(Slot<DkKernelFunctions_1::RegisterAliasResolver>(DkKernelFunctions_1::kRegisterAliasResolver, 11));
static_assert(Slot<DkKernelFunctions_1::RegisterBreakCategory>(DkKernelFunctions_1::kRegisterBreakCategory, 271));
static_assert(Slot<DkKernelFunctions_1::RegisterModule>(DkKernelFunctions_1::kRegisterModule, 7));
static_assert(Slot<DkKernelFunctions_1::RegisterPathExpander>(DkKernelFunctions_1::kRegisterPathExpander, 13));
static_assert(Slot<DkKernelFunctions_1::RegisterTaskProvider>(DkKernelFunctions_1::kRegisterTaskProvider, 221));
// Two register slots exist for user breakpoints, 278 for this form and 279 for the plain one,
// while this list has one unregister slot for them, 280.
static_assert(Slot<DkKernelFunctions_1::RegisterUleUserBreakpoint>(DkKernelFunctions_1::kRegisterUleUserBreakpoint,
                                                                   278));
static_assert(Slot<DkKernelFunctions_1::RegisterUserBreakpoint>(DkKernelFunctions_1::kRegisterUserBreakpoint, 279));
static_assert(Slot<DkKernelFunctions_1::ReleaseBlock>(DkKernelFunctions_1::kReleaseBlock, 215));
static_assert(Slot<DkKernelFunctions_1::ReleaseCodeRange>(DkKernelFunctions_1::kReleaseCodeRange, 202));
static_assert(Slot<DkKernelFunctions_1::ReleaseContext>(DkKernelFunctions_1::kReleaseContext, 160));
static_assert(Slot<DkKernelFunctions_1::ReleaseUle>(DkKernelFunctions_1::kReleaseUle, 231));
static_assert(Slot<DkKernelFunctions_1::ReleaseValue>(DkKernelFunctions_1::kReleaseValue, 128));
static_assert(Slot<DkKernelFunctions_1::SetBreakpoint>(DkKernelFunctions_1::kSetBreakpoint, 192));
static_assert(Slot<DkKernelFunctions_1::SetUleFunctionScope>(DkKernelFunctions_1::kSetUleFunctionScope, 246));
static_assert(Slot<DkKernelFunctions_1::SetUleSize>(DkKernelFunctions_1::kSetUleSize, 243));
// The loader tests replace this slot by its bare number, 30, so a change of number has to be made
// there as well.
static_assert(Slot<DkKernelFunctions_1::StopTarget>(DkKernelFunctions_1::kStopTarget, 30));
static_assert(Slot<DkKernelFunctions_1::SupportsBreakpointKind>(DkKernelFunctions_1::kSupportsBreakpointKind, 194));
static_assert(Slot<DkKernelFunctions_1::TranslateLocation>(DkKernelFunctions_1::kTranslateLocation, 71));
static_assert(Slot<DkKernelFunctions_1::UnregisterAliasResolver>(DkKernelFunctions_1::kUnregisterAliasResolver, 12));
static_assert(Slot<DkKernelFunctions_1::UnregisterBreakCategory>(DkKernelFunctions_1::kUnregisterBreakCategory, 272));
static_assert(Slot<DkKernelFunctions_1::UnregisterPathExpander>(DkKernelFunctions_1::kUnregisterPathExpander, 14));
static_assert(Slot<DkKernelFunctions_1::UnregisterTaskProvider>(DkKernelFunctions_1::kUnregisterTaskProvider, 222));
// Numbers must match exactly, so when a slot moves, its constant in the table and the number in
// this list are changed together.
static_assert(Slot<DkKernelFunctions_1::UnregisterUserBreakpoint>(DkKernelFunctions_1::kUnregisterUserBreakpoint, 280));

}  // namespace
