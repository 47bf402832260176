/*
 * Gives out identifiers for opened boards and devices and keeps the address and time-out code of
 * each. An identifier is the entry's index, so entries must not be moved or removed while one is
 * in use. Find turns a configured name into an entry through Open; later calls check the
 * identifier with Valid first. Failures reach the caller through status: EDVR for an unknown
 * identifier, EARG for the wrong kind or a value out of range.
 */
#include "platform/descriptor_table.h"

#include "platform/gpib.h"

namespace platform {

int DescriptorTable::Open(const Descriptor& d, GpibStatus& status) {
  if (Full()) {
    status = GpibStatus{ERR, EDVR, 0};
    return -1;
  }
  // A device opened before any board starts at 1, and 0 stays unused.
  if (descriptors_.empty() && !d.board) descriptors_.push_back(Descriptor{false, -1, -1, 0});
  descriptors_.push_back(d);
  status = GpibStatus{CMPL, 0, 0};
  return static_cast<int>(descriptors_.size()) - 1;
}

int DescriptorTable::Find(const GpibConf& conf, const std::string& name, const std::function<bool()>& reach,
                          GpibStatus& status) {
  const GpibConfEntry* entry = conf.Find(name);
  if (!entry || Full()) {
    status = GpibStatus{ERR, EDVR, 0};
    return -1;
  }
  // Only a board entry is probed, and only once the name is known and there is room.
  if (entry->board && !reach()) {
    status = GpibStatus{ERR, ENEB, 0};
    return -1;
  }
  return Open(Descriptor{entry->board, entry->pad, entry->sad, entry->tmo}, status);
}

bool DescriptorTable::Valid(int ud) const {
  // The filler at index 0 is no board and has address -1, so it fails here like an unopened
  // identifier.
  return ud >= 0 && ud < static_cast<int>(descriptors_.size()) && (descriptors_[ud].board || descriptors_[ud].pad >= 0);
}

Descriptor* DescriptorTable::Device(int ud, GpibStatus& status) {
  if (!Valid(ud)) {
    status = GpibStatus{ERR, EDVR, 0};
    return nullptr;
  }
  if (descriptors_[ud].board) {
    status = GpibStatus{ERR, EARG, 0};
    return nullptr;
  }
  return &descriptors_[ud];
}

Descriptor* DescriptorTable::Board(int ud, GpibStatus& status) {
  if (!Valid(ud)) {
    status = GpibStatus{ERR, EDVR, 0};
    return nullptr;
  }
  if (!descriptors_[ud].board) {
    status = GpibStatus{ERR, EARG, 0};
    return nullptr;
  }
  return &descriptors_[ud];
}

void DescriptorTable::Pad(int ud, int address, GpibStatus& status) {
  if (!Valid(ud) || address < 0 || address > 30) {
    status = GpibStatus{ERR, Valid(ud) ? EARG : EDVR, 0};
    return;
  }
  // Success hands back the former address in the error field, so it must be read before the
  // overwrite: going from 5 to 9 reports 5.
  status = GpibStatus{CMPL, descriptors_[ud].pad, 0};
  descriptors_[ud].pad = address;
}

void DescriptorTable::Tmo(int ud, int code, GpibStatus& status) {
  if (!Valid(ud) || code < 0 || code > 17) {
    status = GpibStatus{ERR, Valid(ud) ? EARG : EDVR, 0};
    return;
  }
  status = GpibStatus{CMPL, descriptors_[ud].tmo, 0};
  descriptors_[ud].tmo = code;
}

std::optional<int> DescriptorTable::PrimaryAddress(int ud) const {
  if (!Valid(ud) || descriptors_[ud].board) return std::nullopt;
  return descriptors_[ud].pad;
}

}  // namespace platform
