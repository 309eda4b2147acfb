// Types as the kernel describes them: small values over two kernel handles,
// the type of the debugged program (target type) and the type of a kernel
// macro value (host type). Values copy freely and never release a handle.
#pragma once

#include <cstdint>
#include <string>

#include "kernel_abi/dk_abi_data.h"
#include "kernel_client/dk_context.h"

// Models types as a class hierarchy over two handles, with DkCType and its descendants using the
// target handle and DkHostType and its descendants the host handle. A caller usually starts from a
// DkType or a parsed DkCType, moves to a specific class with an As method and then calls that
// class's getters. The names are declared ahead because DkType returns these classes by value
// although they derive from it. DkTypeInfo and DkTypeLayout stand outside the hierarchy and manage
// kernel objects of their own.
class DkCType;
class DkDataType;
class DkScalarType;
class DkIntegerType;
class DkEnumType;
class DkFloatType;
class DkTargetType;
class DkPointerType;
class DkAggregateType;
class DkArrayType;
class DkStructureType;
class DkStructType;
class DkUnionType;
class DkFunctionType;
class DkVoidType;
class DkHostType;
class DkHostStringType;
class DkHostFunctionType;
class DkHostPointerType;
class DkHostFileType;

// A kernel type-information object shared by its copies; the last copy
// hands it back through slot 102.
class DkTypeInfo {
public:
    // Takes the handle over with a new count of 1. Make further owners by copying the DkTypeInfo:
    // a second one built from the same raw handle would have its own count and release the object
    // a second time.
    explicit DkTypeInfo(DkHandle value = nullptr);
    DkTypeInfo(const DkTypeInfo& other);
    DkTypeInfo& operator=(const DkTypeInfo& other);
    ~DkTypeInfo();
    // The handle is only lent. It stays usable while at least one copy of this object lives.
    DkHandle Get() const { return box_->value; }

private:
    struct Box {
        // A plain int without locking, so copies that share a box must not be made or destroyed on
        // several threads at once.
        int count;
        DkHandle value;
    };
    static void Unref(Box* box);
    Box* box_;
};

// A kernel layout object of a type (slots 103 to 108): copying asks the
// kernel for a copy, destruction releases it.
class DkTypeLayout {
public:
    // Leaves the layout empty, with a null handle that the destructor and the copy operations
    // skip.
    DkTypeLayout() = default;
    explicit DkTypeLayout(const DkCType& type);
    DkTypeLayout(const DkTypeLayout& other);
    DkTypeLayout& operator=(const DkTypeLayout& other);
    ~DkTypeLayout();
    // Ownership stays with this object, so the handle must not be kept beyond its destruction or
    // next assignment.
    DkHandle GetHandle() const { return handle_; }
    int GetSize() const;
    int GetAlignment() const;
    int GetMemberCount() const;

private:
    DkHandle handle_ = nullptr;
};

// The derived classes add no data, so storing one in a DkType keeps both handles but loses the
// overrides. A DkCType copied into a DkType then answers IsValid by the test for either handle,
// and its specific getters are reached again through an As method.
class DkType {
public:
    // Not explicit, so a bare handle converts silently to a DkType and counts as a target type. A
    // host handle has to be given as the second argument or through DkHostType.
    DkType(DkHandle targetType = nullptr, DkHandle hostType = nullptr) : target_(targetType), host_(hostType) {}

    virtual DkCType AsCType() const;
    virtual DkDataType AsDataType() const;
    virtual DkScalarType AsScalarType() const;
    virtual DkIntegerType AsIntegerType() const;
    virtual DkEnumType AsEnumType() const;
    virtual DkFloatType AsFloatType() const;
    virtual DkTargetType AsTargetType() const;
    virtual DkPointerType AsPointerType() const;
    virtual DkAggregateType AsAggregateType() const;
    virtual DkArrayType AsArrayType() const;
    virtual DkStructureType AsStructureType() const;
    virtual DkStructType AsStructType() const;
    virtual DkUnionType AsUnionType() const;
    virtual DkFunctionType AsFunctionType() const;
    virtual DkVoidType AsVoidType() const;
    virtual DkHostType AsHostType() const;
    virtual DkHostStringType AsHostStringType() const;
    virtual DkHostFunctionType AsHostFunctionType() const;
    virtual DkHostPointerType AsHostPointerType() const;
    virtual DkHostFileType AsHostFileType() const;
    virtual std::string GetName(bool flag) const;
    virtual bool IsValid() const;
    virtual DkTypeInfo GetTypeInfo() const;

    DkHandle GetTargetHandle() const { return target_; }
    DkHandle GetHostHandle() const { return host_; }

protected:
    DkHandle target_;
    DkHandle host_;
};

class DkCType : public DkType {
public:
    explicit DkCType(DkHandle handle = nullptr) : DkType(handle, nullptr) {}
    // Parses a type name in a context (the current one by default).
    DkCType(const std::string& name, const DkContext& context);
    explicit DkCType(const std::string& name);
    bool IsValid() const override;
    virtual DkPointerType GetPointerType() const;
};

// The inherited constructors accept a handle or a type name here and in the classes below, and
// none of them checks the kind. DkIntegerType built from a name wraps whatever that name parses
// to; to have the kernel convert to the kind, parse a DkCType and call AsIntegerType.
class DkDataType : public DkCType {
public:
    using DkCType::DkCType;
    virtual int GetSize() const;
};

class DkScalarType : public DkDataType {
public:
    using DkDataType::DkDataType;
    virtual int GetBits() const;
    // 0 to 22; any other answer of the kernel reads as 23.
    virtual int GetScalarClass() const;
};

class DkIntegerType : public DkScalarType {
public:
    using DkScalarType::DkScalarType;
};

// Enumerations count as integers, so size, bits and scalar class are available on them too.
class DkEnumType : public DkIntegerType {
public:
    using DkIntegerType::DkIntegerType;
};

class DkFloatType : public DkScalarType {
public:
    using DkScalarType::DkScalarType;
};

class DkTargetType : public DkScalarType {
public:
    using DkScalarType::DkScalarType;
};

// Pointers are scalars as well. GetAddressType gives an integer type for the address, while
// GetTargetType gives the type pointed to.
class DkPointerType : public DkScalarType {
public:
    using DkScalarType::DkScalarType;
    virtual DkCType GetTargetType() const;
    virtual DkIntegerType GetAddressType() const;
};

class DkAggregateType : public DkDataType {
public:
    using DkDataType::DkDataType;
};

class DkArrayType : public DkAggregateType {
public:
    using DkAggregateType::DkAggregateType;
    virtual DkCType GetElementType() const;
    virtual int GetElementCount() const;
};

// Holds the member access that structs and unions share, so code that walks members can take this
// class and serve both.
class DkStructureType : public DkAggregateType {
public:
    using DkAggregateType::DkAggregateType;
    virtual std::string GetTag() const;
    virtual int GetMemberCount() const;
    virtual DkCType GetMemberType(int index) const;
    virtual std::string GetMemberName(int index) const;
    virtual int GetMemberOffset(int index) const;
};

class DkStructType : public DkStructureType {
public:
    using DkStructureType::DkStructureType;
};

class DkUnionType : public DkStructureType {
public:
    using DkStructureType::DkStructureType;
};

// Derives from DkCType directly and so has no GetSize, unlike DkVoidType, which is placed among
// the data types.
class DkFunctionType : public DkCType {
public:
    using DkCType::DkCType;
    virtual DkCType GetReturnType() const;
    virtual int GetParameterCount() const;
    virtual DkCType GetParameterType(int index) const;
};

class DkVoidType : public DkDataType {
public:
    using DkDataType::DkDataType;
};

class DkHostType : public DkType {
public:
    // Passes null as the target handle, which makes target casts on a host type start from null.
    explicit DkHostType(DkHandle handle = nullptr) : DkType(nullptr, handle) {}
    bool IsValid() const override;
};

class DkHostStringType : public DkHostType {
public:
    using DkHostType::DkHostType;
};

class DkHostFunctionType : public DkHostType {
public:
    using DkHostType::DkHostType;
};

class DkHostPointerType : public DkHostType {
public:
    using DkHostType::DkHostType;
};

class DkHostFileType : public DkHostType {
public:
    using DkHostType::DkHostType;
};
