#include "kit/smf.hpp"

#include <vector>

#include "kit/detail/smf_reader.hpp"
#include "kit/detail/smf_writer.hpp"

namespace quavette::kit {
namespace {

// A handle is (generation << 16) | (slot index + 1): never 0, and a handle of
// a closed file stays refused after its slot is used again.
constexpr std::uint32_t kMaxSlots = 0xFFFF;

}  // namespace

struct SmfFiles::Impl {
  struct Slot {
    std::uint16_t generation = 1;
    std::unique_ptr<detail::SmfReader> reader;
    std::unique_ptr<detail::SmfWriter> writer;
    bool used() const { return reader != nullptr || writer != nullptr; }
  };
  std::vector<Slot> slots;

  Slot* find(SmfHandle handle) {
    const std::uint32_t index = (handle & 0xFFFFu);
    if (index == 0 || index > slots.size()) return nullptr;
    Slot& slot = slots[index - 1];
    if (!slot.used() || slot.generation != (handle >> 16)) return nullptr;
    return &slot;
  }
  const Slot* find(SmfHandle handle) const { return const_cast<Impl*>(this)->find(handle); }

  // A free slot's handle, or 0 when the table is full.
  SmfHandle reserve() {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i].used()) return handleOf(i);
    }
    if (slots.size() >= kMaxSlots) return 0;
    slots.emplace_back();
    return handleOf(slots.size() - 1);
  }
  SmfHandle handleOf(std::size_t index) const {
    return (std::uint32_t{slots[index].generation} << 16) | static_cast<std::uint32_t>(index + 1);
  }
  void release(Slot& slot) {
    slot.reader.reset();
    slot.writer.reset();
    slot.generation = static_cast<std::uint16_t>(slot.generation + 1);
  }
};

SmfFiles::SmfFiles() : impl_(std::make_unique<Impl>()) {}
SmfFiles::~SmfFiles() = default;

std::int32_t SmfFiles::OPENSMF(SmfHandle* handle, const char* path, std::uint16_t* format,
                               char mode) {
  if (handle == nullptr || (mode != 'r' && mode != 'w')) return -1;
  if (path == nullptr) {
    Impl::Slot* slot = impl_->find(*handle);
    if (slot == nullptr || slot->reader == nullptr || mode != 'r') return -1;
    if (!slot->reader->resume()) return -1;
    if (format != nullptr) *format = slot->reader->format();
    return slot->reader->tracks();
  }
  *handle = 0;
  lastProblem_ = SmfProblem::Other;
  const SmfHandle fresh = impl_->reserve();
  if (fresh == 0) return -1;
  Impl::Slot& slot = impl_->slots[(fresh & 0xFFFFu) - 1];
  if (mode == 'r') {
    slot.reader = detail::SmfReader::open(path, lastProblem_);
    if (slot.reader == nullptr) return -1;
    if (format != nullptr) *format = slot.reader->format();
    *handle = fresh;
    lastProblem_ = SmfProblem::None;
    return slot.reader->tracks();
  }
  slot.writer = detail::SmfWriter::create(path, lastProblem_);
  if (slot.writer == nullptr) return -1;
  *handle = fresh;
  lastProblem_ = SmfProblem::None;
  return 0;
}

void SmfFiles::SUSPENDSMF(SmfHandle handle) {
  Impl::Slot* slot = impl_->find(handle);
  if (slot != nullptr && slot->reader != nullptr) slot->reader->suspend();
}

void SmfFiles::REWINDSMF(SmfHandle handle) {
  Impl::Slot* slot = impl_->find(handle);
  if (slot != nullptr && slot->reader != nullptr) slot->reader->rewind();
}

std::uint32_t SmfFiles::READSMF(SmfHandle handle, std::uint16_t track, MidiEvent* first,
                                std::uint32_t max) {
  Impl::Slot* slot = impl_->find(handle);
  if (slot == nullptr || slot->reader == nullptr) return 0;
  return slot->reader->read(track, first, max);
}

std::uint32_t SmfFiles::WRITESMF(SmfHandle handle, std::uint16_t track, const MidiEvent* first,
                                 std::uint32_t count) {
  Impl::Slot* slot = impl_->find(handle);
  if (slot == nullptr || slot->writer == nullptr || track != 0) return 0;
  return slot->writer->write(first, count);
}

std::int32_t SmfFiles::CLOSESMF(SmfHandle* handle) {
  if (handle == nullptr || *handle == 0) return 0;
  Impl::Slot* slot = impl_->find(*handle);
  if (slot == nullptr) return -1;
  const bool complete = slot->writer == nullptr || slot->writer->finish();
  impl_->release(*slot);
  *handle = 0;
  return complete ? 0 : -1;
}

void SmfFiles::SETSMFRESOLUTION(SmfHandle handle, std::uint16_t ticksPerQuarter) {
  Impl::Slot* slot = impl_->find(handle);
  if (slot != nullptr && slot->writer != nullptr) slot->writer->setDivision(ticksPerQuarter);
}

SmfProblem resolveSaveTarget(const std::string& path, std::string& resolved) {
  return detail::resolveTarget(path, resolved);
}

SmfProblem checkSmfTarget(const std::string& path) {
  std::string resolved;
  return detail::resolveTarget(path, resolved);
}

std::uint16_t SmfFiles::GETSMFRESOLUTION(SmfHandle handle) const {
  const Impl::Slot* slot = impl_->find(handle);
  if (slot == nullptr || slot->reader == nullptr) return 0;
  return slot->reader->division();
}

}  // namespace quavette::kit
