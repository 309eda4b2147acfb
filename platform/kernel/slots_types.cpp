// Slots 81 to 108 and 150: types of the debugged program (target types,
// the debug file's) and of the kernel's own values (host types).
#include <map>
#include <memory>

#include "kernel_abi/dk_abi_data.h"
#include "platform/kernel/data_slots.h"
#include "platform/kernel/kernel_values.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

namespace {
using S = DkDataSlots;

// Answers questions about types through opaque handles that are plain pointers, either to an entry
// of the small host type table or to a type the loaded program owns. Queries first turn the handle
// back into its type and give null, 0 or another fixed answer when it is not known.
// Type-information and layout objects are separate small records kept in one shared map, made from
// a type handle and living until they are released or the slots are installed again. Texts
// returned here are fresh allocations that go back through the kernel's string-freeing slot.
struct HostType {
    int kind;
    const char* name;
};
// The string entry must stay first, because HostStringTypeHandle returns the address of element 0.
// The addresses of the entries are the handles, so the table must not move.
HostType kHostTypes[] = {{kDkHostStringType, "string"},
                         {kDkHostFunctionType, "macro function"},
                         {kDkHostPointerType, "pointer"},
                         {kDkHostFileType, "file"}};

// A handle matches by address only, so a copy of an entry is not recognised.
const HostType* Host(DkHandle handle) {
    for (const HostType& h : kHostTypes)
        if (&h == handle) return &h;
    return nullptr;
}

// The program is asked whether the handle is one of its types before the cast, so a foreign handle
// gives null instead of being read as a KType.
const KType* T(DkHandle handle) {
    return handle && Program().IsType(handle) ? static_cast<const KType*>(handle) : nullptr;
}

DkHandle H(const KType* t) { return const_cast<KType*>(t); }

SubstituteKernel& K() { return SubstituteKernel::Instance(); }

// The kind tree: each kind's parent (0 for the roots under a C type).
int ParentKind(int kind) {
    static const std::map<int, int> kParent = {
        {kDkScalarType, kDkDataType},     {kDkIntegerType, kDkScalarType}, {kDkEnumType, kDkIntegerType},
        {kDkFloatType, kDkScalarType},    {kDkTargetType, kDkScalarType},  {kDkPointerType, kDkScalarType},
        {kDkAggregateType, kDkDataType},  {kDkArrayType, kDkAggregateType}, {kDkStructureType, kDkAggregateType},
        {kDkStructType, kDkStructureType}, {kDkUnionType, kDkStructureType}, {kDkVoidType, kDkDataType}};
    // A kind missing from the table, such as a function type, is treated as a root.
    auto it = kParent.find(kind);
    return it == kParent.end() ? 0 : it->second;
}

// Walks from the type's own kind up to a root, so a struct matches struct, structure, aggregate
// and data type, but not scalar. Asking for kind 0 gives false, since the walk stops there.
bool IsKind(const KType* t, int kind) {
    for (int k = t->kind; k != 0; k = ParentKind(k))
        if (k == kind) return true;
    return false;
}

// Type-information and layout objects, counted so a leak shows.
struct TypeObject {
    const KType* type;
};
// Type-information and layout objects share this map, which is why one release function serves
// both.
std::map<uintptr_t, std::unique_ptr<TypeObject>>& Objects() {
    static std::map<uintptr_t, std::unique_ptr<TypeObject>> objects;
    return objects;
}
DkHandle NewObject(const KType* t) {
    auto o = std::make_unique<TypeObject>(TypeObject{t});
    DkHandle h = o.get();
    Objects()[reinterpret_cast<uintptr_t>(h)] = std::move(o);
    return h;
}
const TypeObject* Object(DkHandle h) {
    auto it = Objects().find(reinterpret_cast<uintptr_t>(h));
    return it == Objects().end() ? nullptr : it->second.get();
}

// A successful cast returns the same handle; no object is made, so there is nothing extra to
// release.
DkHandle AsKind(DkHandle type, int kind) {
    const KType* t = T(type);
    return t && IsKind(t, kind) ? type : nullptr;
}

// The flag asks for the 8051 memory classes in the name.
char* Name(DkHandle type, uint8_t flag) {
    const KType* t = T(type);
    return t ? K().AllocText(flag ? t->qualified : t->name) : nullptr;
}

char* HostName(DkHandle type, uint8_t) {
    const HostType* h = Host(type);
    return h ? K().AllocText(h->name) : nullptr;
}

// Host kinds have no parents, so the kind must match exactly.
DkHandle HostAsKind(DkHandle type, int kind) {
    const HostType* h = Host(type);
    return h && h->kind == kind ? type : nullptr;
}

DkHandle PointerTo(DkHandle type) {
    const KType* t = T(type);
    return t ? H(Program().PointerTo(t, 'G')) : nullptr;
}

int Size(DkHandle type) {
    const KType* t = T(type);
    return t ? t->size : 0;
}

// A target type counts as 1 bit. Otherwise an explicit width wins over the size: a 3-bit field of
// a one-byte type gives 3, and a two-byte type with no width gives 8 * 2 = 16.
int Bits(DkHandle type) {
    const KType* t = T(type);
    if (!t) return 0;
    if (t->kind == kDkTargetType) return 1;
    return t->bitWidth > 0 ? t->bitWidth : 8 * t->size;
}

int ScalarClass(DkHandle type) {
    const KType* t = T(type);
    // 23 is the answer for whatever is not a scalar, unknown handles included.
    return t && IsKind(t, kDkScalarType) ? t->scalarClass : 23;
}

// Pointers, arrays and functions keep what they point to, contain or return in the same field, so
// the exact kind must be checked before it is read.
DkHandle Target(DkHandle type, int kind) {
    const KType* t = T(type);
    return t && t->kind == kind ? H(t->target) : nullptr;
}
DkHandle PointerTarget(DkHandle type) { return Target(type, kDkPointerType); }
DkHandle ArrayElement(DkHandle type) { return Target(type, kDkArrayType); }
DkHandle FunctionReturn(DkHandle type) { return Target(type, kDkFunctionType); }

// The integer that holds a pointer's address.
DkHandle AddressType(DkHandle type) {
    const KType* t = T(type);
    if (!t || t->kind != kDkPointerType) return nullptr;
    // Sizes other than 1 and 2 get unsigned long, so a three-byte pointer is held in the next
    // larger integer.
    const char* name = t->size == 1 ? "unsigned char" : t->size == 2 ? "unsigned int" : "unsigned long";
    return H(Program().Builtin(name));
}

int ArrayCount(DkHandle type) {
    const KType* t = T(type);
    return t && t->kind == kDkArrayType ? t->count : 0;
}

// Structs and unions both pass, as both have the structure kind as parent.
const KType* Structure(DkHandle type) {
    const KType* t = T(type);
    return t && IsKind(t, kDkStructureType) ? t : nullptr;
}

char* Tag(DkHandle type) {
    const KType* t = Structure(type);
    return t ? K().AllocText(t->tag) : nullptr;
}

int MemberCount(DkHandle type) {
    const KType* t = Structure(type);
    return t ? static_cast<int>(t->members.size()) : 0;
}

// Bounds are checked here for all the member queries. The result points into the type's own member
// list, so it is borrowed and must not be freed.
const KMember* MemberAt(DkHandle type, int index) {
    const KType* t = Structure(type);
    if (!t || index < 0 || index >= static_cast<int>(t->members.size())) return nullptr;
    return &t->members[static_cast<size_t>(index)];
}

DkHandle MemberType(DkHandle type, int index) {
    const KMember* m = MemberAt(type, index);
    return m ? H(m->type) : nullptr;
}

char* MemberName(DkHandle type, int index) {
    const KMember* m = MemberAt(type, index);
    return m ? K().AllocText(m->name) : nullptr;
}

int MemberOffset(DkHandle type, int index) {
    const KMember* m = MemberAt(type, index);
    // -1 marks a missing member because 0 is a valid offset, that of a first member.
    return m ? m->offset : -1;
}

// SDCC's debug records do not describe parameters.
int ParameterCount(DkHandle) { return 0; }
DkHandle ParameterType(DkHandle, int) { return nullptr; }

DkHandle NewTypeInfo(DkHandle type) {
    const KType* t = T(type);
    return t ? NewObject(t) : nullptr;
}

// An unknown or already released handle is ignored.
void ReleaseObject(DkHandle object) { Objects().erase(reinterpret_cast<uintptr_t>(object)); }

// A layout is the same record as a type-information object; only the slots that read it differ.
DkHandle NewLayout(DkHandle type) { return NewTypeInfo(type); }

int LayoutSize(DkHandle object) {
    const TypeObject* o = Object(object);
    return o ? o->type->size : 0;
}

// Everything on the 8051 is byte-aligned.
int LayoutAlignment(DkHandle object) { return Object(object) ? 1 : 0; }

int LayoutMembers(DkHandle object) {
    const TypeObject* o = Object(object);
    return o ? static_cast<int>(o->type->members.size()) : 0;
}

// The copy is a new object for the same type and needs its own release.
DkHandle CopyLayout(DkHandle object) {
    const TypeObject* o = Object(object);
    return o ? NewObject(o->type) : nullptr;
}

DkHandle ParseTypeName(const char* name, DkHandle) { return name ? H(Program().ParseTypeName(name)) : nullptr; }
}  // namespace

DkHandle HostStringTypeHandle() { return &kHostTypes[0]; }
// Counts type-information and layout objects together; 0 means that all of them were released or
// cleared.
int LiveTypeObjects() { return static_cast<int>(Objects().size()); }

void InstallTypeSlots(SubstituteKernel& k) {
    // Objects left over are dropped first, so the live count starts from 0 and their handles are
    // no longer found.
    Objects().clear();
    k.SetSlot(S::kTypeAsKind, As(&AsKind));
    k.SetSlot(S::kTypeName, As(&Name));
    k.SetSlot(S::kHostTypeName, As(&HostName));
    k.SetSlot(S::kPointerTo, As(&PointerTo));
    k.SetSlot(S::kTypeSize, As(&Size));
    k.SetSlot(S::kScalarBits, As(&Bits));
    k.SetSlot(S::kScalarClass, As(&ScalarClass));
    k.SetSlot(S::kPointerTarget, As(&PointerTarget));
    k.SetSlot(S::kPointerAddressType, As(&AddressType));
    k.SetSlot(S::kArrayElement, As(&ArrayElement));
    k.SetSlot(S::kArrayCount, As(&ArrayCount));
    k.SetSlot(S::kStructureTag, As(&Tag));
    k.SetSlot(S::kMemberCount, As(&MemberCount));
    k.SetSlot(S::kMemberType, As(&MemberType));
    k.SetSlot(S::kMemberName, As(&MemberName));
    k.SetSlot(S::kMemberOffset, As(&MemberOffset));
    k.SetSlot(S::kFunctionReturn, As(&FunctionReturn));
    k.SetSlot(S::kParameterCount, As(&ParameterCount));
    k.SetSlot(S::kParameterType, As(&ParameterType));
    k.SetSlot(S::kHostTypeAsKind, As(&HostAsKind));
    k.SetSlot(S::kNewTypeInfo, As(&NewTypeInfo));
    k.SetSlot(S::kReleaseTypeInfo, As(&ReleaseObject));
    k.SetSlot(S::kNewTypeLayout, As(&NewLayout));
    k.SetSlot(S::kLayoutSize, As(&LayoutSize));
    k.SetSlot(S::kReleaseTypeLayout, As(&ReleaseObject));
    k.SetSlot(S::kLayoutAlignment, As(&LayoutAlignment));
    k.SetSlot(S::kLayoutMembers, As(&LayoutMembers));
    k.SetSlot(S::kCopyTypeLayout, As(&CopyLayout));
    k.SetSlot(S::kParseTypeName, As(&ParseTypeName));
}

}  // namespace vkernel
