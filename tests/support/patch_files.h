// Patch files written by the tests themselves, since no patch tool is
// installed: IPS and IPS32 records, and BPS patches built action by action
// or from a source and a target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace patch_files {

using Bytes = std::vector<uint8_t>;

// One IPS record: data written at the offset, or (with no data) count
// copies of a value.
struct IpsRecord {
    uint32_t offset = 0;
    Bytes data;
    uint16_t run_count = 0;
    uint8_t run_value = 0;
};
IpsRecord ips_data(uint32_t offset, Bytes data);
IpsRecord ips_run(uint32_t offset, uint16_t count, uint8_t value);

// "PATCH" (or "IPS32"), the records big-endian, then "EOF" (or "EEOF")
// unless the patch is to end right after its last record.
Bytes ips_patch(const std::vector<IpsRecord> &records, bool ips32 = false, bool end_marker = true);

// A BPS patch: the header's sizes and metadata, the actions in order, then
// the source, target and patch CRC-32s.
class BpsPatch {
public:
    BpsPatch(uint64_t source_size, uint64_t target_size, const std::string &metadata = "");
    BpsPatch &source_read(uint64_t length);
    BpsPatch &target_read(const Bytes &bytes);
    // The copies move their offset by relative first (negative backwards).
    BpsPatch &source_copy(int64_t relative, uint64_t length);
    BpsPatch &target_copy(int64_t relative, uint64_t length);
    // Bytes as they are, for patches that break the format.
    BpsPatch &raw(const Bytes &bytes);
    // The patch, closed by the checksums of these source and target bytes.
    Bytes finish(const Bytes &source, const Bytes &target) const;

private:
    void action(int kind, uint64_t length);
    Bytes body_;
};

// The format's variable-length number.
void bps_number(Bytes &out, uint64_t value);
// A BPS patch from source to target: unchanged runs read from the source,
// changed bytes carried in the patch.
Bytes bps_diff(const Bytes &source, const Bytes &target);

} // namespace patch_files
