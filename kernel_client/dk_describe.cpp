/*
 * Turns the client's locations into kernel records, calls a kernel slot with them and turns the
 * answer back into client types. Both description overloads run through one template, which owns
 * the text buffer and the conversions, while a lambda makes the slot call with either a context
 * handle or an id. A description hands back text and base even on failure, whereas resolving and
 * classifying touch their output only on status 0. Nothing is kept between calls.
 */
#include "kernel_client/dk_describe.h"

#include <vector>

#include "kernel_client/dk_kernel.h"

namespace {
// Slots 195 and 196 differ only in what stands in place of the context.
template <class Call>
int16_t Describe(const DkLocation& location, const DkLocationDescribeOptions& options, std::string& text,
                 DkLocation& base, Call call) {
    // A maxLength of 3 gives 300 characters and a buffer of 301 bytes; 0 falls back to 1024 and
    // 1025.
    const int size = options.maxLength ? 100 * options.maxLength : 1024;
    // One byte more than the kernel is told, so the text always ends.
    std::vector<char> buffer(size + 1, 0);
    DkDescribeOptionsRecord o{options.a, options.b, options.c, options.maxLength};
    DkLocationRecord where = location.Record();
    // The base travels both ways: the kernel starts from the caller's value, so a call that writes
    // nothing there hands the same base back.
    DkLocationRecord from = base.Record();
    int16_t status = DkStatus(call(&where, &o, buffer.data(), size, &from));
    text = buffer.data();
    base = DkLocation(from);
    return status;
}
}  // namespace

int16_t DkDescribeLocation(const DkLocation& location, const DkContext& context,
                           const DkLocationDescribeOptions& options, std::string& text, DkLocation& base) {
    using K = DkKernelFunctions_1;
    return Describe(location, options, text, base,
                    [&](const DkLocationRecord* where, const DkDescribeOptionsRecord* o, char* buffer, int size,
                        DkLocationRecord* from) {
                        return DkKernelSlot<K::DescribeLocation>(K::kDescribeLocation)(
                            where, context.GetHandle(), o, buffer, size, from);
                    });
}

int16_t DkDescribeLocation(const DkLocation& location, int id, const DkLocationDescribeOptions& options,
                           std::string& text, DkLocation& base) {
    using K = DkKernelFunctions_1;
    return Describe(location, options, text, base,
                    [&](const DkLocationRecord* where, const DkDescribeOptionsRecord* o, char* buffer, int size,
                        DkLocationRecord* from) {
                        return DkKernelSlot<K::DescribeLocationById>(K::kDescribeLocationById)(
                            where, id, o, buffer, size, from);
                    });
}

int16_t DkResolveLocationText(const std::string& text, const DkLocation& location, const DkContext& context,
                              DkLocation& out) {
    using K = DkKernelFunctions_1;
    DkLocationRecord where = location.Record();
    // Seeded from out, so the kernel sees the caller's present value; its changes stay in this
    // copy until the status is known.
    DkLocationRecord result = out.Record();
    int16_t status = DkStatus(DkKernelSlot<K::ResolveLocationText>(K::kResolveLocationText)(
        text.c_str(), &where, context.GetHandle(), &result));
    if (status == 0) out = DkLocation(result);
    return status;
}

int16_t DkClassifyLocation(const DkLocation& location, DkLocationClass& out, const DkContext& context) {
    using K = DkKernelFunctions_1;
    DkLocationRecord where = location.Record();
    DkLocationClassRecord r{};
    int16_t status =
        DkStatus(DkKernelSlot<K::ClassifyLocation>(K::kClassifyLocation)(context.GetHandle(), &where, &r));
    if (status != 0) return status;
    const DkLocation a(r.a.zone, r.a.address), b(r.b.zone, r.b.address);
    switch (r.kind) {
        case 0:
            out.kind = 0;
            out.first = a;
            break;
        // Only the members a kind uses are assigned. Here first keeps whatever the caller had in
        // it, just as kind 0 leaves second alone.
        case 1:
            out.kind = 1;
            out.second = b;
            break;
        case 2:
        case 3:
        case 4:
            out.kind = r.kind;
            out.first = a;
            out.second = b;
            break;
        case 5:
            out.kind = 5;
            out.first = a;
            break;
        // The numbering shifts here: kernel kind 7 becomes 6, and a kernel 6 falls to the default
        // and becomes 7.
        case 7:
            out.kind = 6;
            break;
        default:
            out.kind = 7;
            break;
    }
    return 0;
}
