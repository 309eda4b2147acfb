/*
 * Answers questions about types by calling kernel slots and wrapping the handles, numbers and
 * texts that come back. A cast starts from one of the two handles in a DkType: target casts use
 * target_, host casts use host_, and the result carries that one handle alone, so a later cast to
 * the other side has only null to work with. Plain type values leave their handles alone on
 * destruction. DkTypeInfo and DkTypeLayout own what they hold, the first through a shared counter
 * and the second through copies made by the kernel.
 */
#include "kernel_client/dk_type.h"

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_kernel_text.h"

namespace {
using S = DkDataSlots;

// Both helpers use the same function signature but different slots, so a host handle must not be
// passed to AsKind nor a target handle to AsHostKind. The compiler can't catch a mix-up, because
// both are plain DkHandle values.
DkHandle AsKind(DkHandle type, int kind) { return DkKernelSlot<S::TypeAsKind>(S::kTypeAsKind)(type, kind); }
DkHandle AsHostKind(DkHandle type, int kind) { return DkKernelSlot<S::TypeAsKind>(S::kHostTypeAsKind)(type, kind); }
}  // namespace

// --- type-information box

DkTypeInfo::DkTypeInfo(DkHandle value) : box_(new Box{1, value}) {}
// Copies share one box, and the constructor allocates a box even for a null value. That is why
// box_ can be used here and in Get without a null test.
DkTypeInfo::DkTypeInfo(const DkTypeInfo& other) : box_(other.box_) { ++box_->count; }
DkTypeInfo& DkTypeInfo::operator=(const DkTypeInfo& other) {
    // Counting up before Unref keeps self-assignment sound: a box with count 1 goes to 2 and back
    // to 1. In the opposite order it would reach 0 and be deleted while still in use.
    ++other.box_->count;
    Unref(box_);
    box_ = other.box_;
    return *this;
}
DkTypeInfo::~DkTypeInfo() { Unref(box_); }
void DkTypeInfo::Unref(Box* box) {
    if (--box->count > 0) return;
    // A box around null, as GetTypeInfo makes for a value without a target type, has nothing to
    // hand back to the kernel. The box itself is still deleted.
    if (box->value) DkKernelSlot<S::ReleaseTypeObject>(S::kReleaseTypeInfo)(box->value);
    delete box;
}

// --- layout objects

DkTypeLayout::DkTypeLayout(const DkCType& type)
    : handle_(DkKernelSlot<S::NewTypeObject>(S::kNewTypeLayout)(type.GetTargetHandle())) {}
// A default-constructed layout has no handle, so copying one gives another empty layout without a
// kernel call.
DkTypeLayout::DkTypeLayout(const DkTypeLayout& other)
    : handle_(other.handle_ ? DkKernelSlot<S::CopyTypeObject>(S::kCopyTypeLayout)(other.handle_) : nullptr) {}
DkTypeLayout& DkTypeLayout::operator=(const DkTypeLayout& other) {
    // Unlike DkTypeInfo, this releases its own handle before copying the other's. Without this
    // test, self-assignment would ask the kernel to copy a layout that has just been released.
    if (this == &other) return *this;
    if (handle_) DkKernelSlot<S::ReleaseTypeObject>(S::kReleaseTypeLayout)(handle_);
    handle_ = other.handle_ ? DkKernelSlot<S::CopyTypeObject>(S::kCopyTypeLayout)(other.handle_) : nullptr;
    return *this;
}
DkTypeLayout::~DkTypeLayout() {
    if (handle_) DkKernelSlot<S::ReleaseTypeObject>(S::kReleaseTypeLayout)(handle_);
}
// The three getters share one signature and differ in the slot alone. They pass handle_ on as it
// is, so a default-constructed layout sends null to the kernel.
int DkTypeLayout::GetSize() const { return DkKernelSlot<S::TypeObjectToInt>(S::kLayoutSize)(handle_); }
int DkTypeLayout::GetAlignment() const { return DkKernelSlot<S::TypeObjectToInt>(S::kLayoutAlignment)(handle_); }
int DkTypeLayout::GetMemberCount() const { return DkKernelSlot<S::TypeObjectToInt>(S::kLayoutMembers)(handle_); }

// --- DkType: casts to each kind

DkCType DkType::AsCType() const { return DkCType(target_); }
// The kernel decides what the handle becomes for the requested kind. The wrapper class is chosen
// by the method, so the kind constant and the returned class must always be changed together.
DkDataType DkType::AsDataType() const { return DkDataType(AsKind(target_, kDkDataType)); }
DkScalarType DkType::AsScalarType() const { return DkScalarType(AsKind(target_, kDkScalarType)); }
DkIntegerType DkType::AsIntegerType() const { return DkIntegerType(AsKind(target_, kDkIntegerType)); }
DkEnumType DkType::AsEnumType() const { return DkEnumType(AsKind(target_, kDkEnumType)); }
DkFloatType DkType::AsFloatType() const { return DkFloatType(AsKind(target_, kDkFloatType)); }
DkTargetType DkType::AsTargetType() const { return DkTargetType(AsKind(target_, kDkTargetType)); }
DkPointerType DkType::AsPointerType() const { return DkPointerType(AsKind(target_, kDkPointerType)); }
DkAggregateType DkType::AsAggregateType() const { return DkAggregateType(AsKind(target_, kDkAggregateType)); }
DkArrayType DkType::AsArrayType() const { return DkArrayType(AsKind(target_, kDkArrayType)); }
DkStructureType DkType::AsStructureType() const { return DkStructureType(AsKind(target_, kDkStructureType)); }
DkStructType DkType::AsStructType() const { return DkStructType(AsKind(target_, kDkStructType)); }
DkUnionType DkType::AsUnionType() const { return DkUnionType(AsKind(target_, kDkUnionType)); }
DkFunctionType DkType::AsFunctionType() const { return DkFunctionType(AsKind(target_, kDkFunctionType)); }
DkVoidType DkType::AsVoidType() const { return DkVoidType(AsKind(target_, kDkVoidType)); }
DkHostType DkType::AsHostType() const { return DkHostType(host_); }
DkHostStringType DkType::AsHostStringType() const {
    return DkHostStringType(AsHostKind(host_, kDkHostStringType));
}
DkHostFunctionType DkType::AsHostFunctionType() const {
    return DkHostFunctionType(AsHostKind(host_, kDkHostFunctionType));
}
DkHostPointerType DkType::AsHostPointerType() const {
    return DkHostPointerType(AsHostKind(host_, kDkHostPointerType));
}
DkHostFileType DkType::AsHostFileType() const { return DkHostFileType(AsHostKind(host_, kDkHostFileType)); }

// The target type takes precedence when both handles are set, and the host type is asked only when
// there is no target. With neither, the name is empty and the kernel is not called.
std::string DkType::GetName(bool flag) const {
    if (target_) return DkTakeKernelText(DkKernelSlot<S::TypeName>(S::kTypeName)(target_, flag ? 1 : 0));
    if (host_) return DkTakeKernelText(DkKernelSlot<S::TypeName>(S::kHostTypeName)(host_, flag ? 1 : 0));
    return std::string();
}

bool DkType::IsValid() const { return target_ != nullptr || host_ != nullptr; }

// Type information comes from the target handle alone. A host type gets an object whose Get
// returns null, even though its IsValid is true.
DkTypeInfo DkType::GetTypeInfo() const {
    if (target_) return DkTypeInfo(DkKernelSlot<S::NewTypeObject>(S::kNewTypeInfo)(target_));
    return DkTypeInfo(nullptr);
}

// --- target types

DkCType::DkCType(const std::string& name, const DkContext& context)
    : DkType(DkKernelSlot<S::ParseTypeName>(S::kParseTypeName)(name.c_str(), context.GetHandle()), nullptr) {}
// The context is looked up at the time of the call, so the same name can be parsed in a different
// context later.
DkCType::DkCType(const std::string& name) : DkCType(name, DkCurrentContext()) {}
// Narrower than DkType::IsValid, which also accepts a host handle. After parsing a name, this
// tells whether the kernel returned a handle.
bool DkCType::IsValid() const { return target_ != nullptr; }
DkPointerType DkCType::GetPointerType() const {
    return DkPointerType(DkKernelSlot<S::TypeToType>(S::kPointerTo)(target_));
}

int DkDataType::GetSize() const { return DkKernelSlot<S::TypeToInt>(S::kTypeSize)(target_); }

int DkScalarType::GetBits() const { return DkKernelSlot<S::TypeToInt>(S::kScalarBits)(target_); }
int DkScalarType::GetScalarClass() const {
    int c = DkKernelSlot<S::TypeToInt>(S::kScalarClass)(target_);
    // Keeps the result within 0 to 23 whatever the kernel answers: 22 stays 22, while 40 and -1
    // both become 23. Callers can therefore switch over a closed range.
    return c >= 0 && c <= 22 ? c : 23;
}

DkCType DkPointerType::GetTargetType() const {
    // The result is a general DkCType, since the type pointed to may be of a different kind. Use
    // the As methods on it to reach the more specific getters.
    return DkCType(DkKernelSlot<S::TypeToType>(S::kPointerTarget)(target_));
}
DkIntegerType DkPointerType::GetAddressType() const {
    return DkIntegerType(DkKernelSlot<S::TypeToType>(S::kPointerAddressType)(target_));
}

DkCType DkArrayType::GetElementType() const { return DkCType(DkKernelSlot<S::TypeToType>(S::kArrayElement)(target_)); }
int DkArrayType::GetElementCount() const { return DkKernelSlot<S::TypeToInt>(S::kArrayCount)(target_); }

std::string DkStructureType::GetTag() const {
    return DkTakeKernelText(DkKernelSlot<S::TypeToText>(S::kStructureTag)(target_));
}
int DkStructureType::GetMemberCount() const { return DkKernelSlot<S::TypeToInt>(S::kMemberCount)(target_); }
// The index goes to the kernel unchanged here and in GetMemberName and GetMemberOffset, so one
// index describes the same member in all three.
DkCType DkStructureType::GetMemberType(int index) const {
    return DkCType(DkKernelSlot<S::TypeIndexToType>(S::kMemberType)(target_, index));
}
std::string DkStructureType::GetMemberName(int index) const {
    return DkTakeKernelText(DkKernelSlot<S::TypeIndexToText>(S::kMemberName)(target_, index));
}
int DkStructureType::GetMemberOffset(int index) const {
    return DkKernelSlot<S::TypeIndexToInt>(S::kMemberOffset)(target_, index);
}

DkCType DkFunctionType::GetReturnType() const {
    return DkCType(DkKernelSlot<S::TypeToType>(S::kFunctionReturn)(target_));
}
int DkFunctionType::GetParameterCount() const { return DkKernelSlot<S::TypeToInt>(S::kParameterCount)(target_); }
DkCType DkFunctionType::GetParameterType(int index) const {
    return DkCType(DkKernelSlot<S::TypeIndexToType>(S::kParameterType)(target_, index));
}

// --- host types

bool DkHostType::IsValid() const { return host_ != nullptr; }
