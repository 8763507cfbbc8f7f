#pragma once

// The card's books: the objects it handed out (accounting), the calls made
// on them (journal) and the failures asked for (faults).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "virtual_card/control.h"

namespace virtual_card {

// The kinds of object the card hands out, by interface name.
#define VL_CARD_OBJECT_KINDS(X)     \
    X(IDeckLinkIterator)            \
    X(IDeckLink)                    \
    X(IDeckLinkOutput)              \
    X(IDeckLinkInput)               \
    X(IDeckLinkConfiguration)       \
    X(IDeckLinkProfileAttributes)   \
    X(IDeckLinkHDMIInputEDID)       \
    X(IDeckLinkDisplayModeIterator) \
    X(IDeckLinkDisplayMode)         \
    X(IDeckLinkMutableVideoFrame)   \
    X(IDeckLinkVideoInputFrame)     \
    X(IDeckLinkTimecode)

enum class Kind {
#define VL_X(name) name,
    VL_CARD_OBJECT_KINDS(VL_X)
#undef VL_X
};

// Every operation the card journals besides QueryInterface (which every kind
// has), X(interface, method, qualifier), written once: each journaled call is
// checked against it, and so is each fault asked for. The qualifier is what a
// fault may add after a colon: nothing, or the id of an item of the group named.
#define VL_CARD_OPERATIONS(X)                                         \
    X(IDeckLinkIterator, Next, None)                                  \
    X(IDeckLink, GetModelName, None)                                  \
    X(IDeckLink, GetDisplayName, None)                                \
    X(IDeckLinkOutput, DoesSupportVideoMode, None)                    \
    X(IDeckLinkOutput, GetDisplayMode, None)                          \
    X(IDeckLinkOutput, GetDisplayModeIterator, None)                  \
    X(IDeckLinkOutput, EnableVideoOutput, None)                       \
    X(IDeckLinkOutput, DisableVideoOutput, None)                      \
    X(IDeckLinkOutput, CreateVideoFrame, None)                        \
    X(IDeckLinkOutput, DisplayVideoFrameSync, None)                   \
    X(IDeckLinkInput, SetCallback, None)                              \
    X(IDeckLinkInput, EnableVideoInput, None)                         \
    X(IDeckLinkInput, DisableVideoInput, None)                        \
    X(IDeckLinkInput, StartStreams, None)                             \
    X(IDeckLinkInput, StopStreams, None)                              \
    X(IDeckLinkInput, PauseStreams, None)                             \
    X(IDeckLinkInput, FlushStreams, None)                             \
    X(IDeckLinkInput, GetDisplayMode, None)                           \
    X(IDeckLinkInput, GetDisplayModeIterator, None)                   \
    X(IDeckLinkConfiguration, SetFlag, ConfigurationItem)             \
    X(IDeckLinkConfiguration, GetFlag, ConfigurationItem)             \
    X(IDeckLinkConfiguration, SetInt, ConfigurationItem)              \
    X(IDeckLinkConfiguration, GetInt, ConfigurationItem)              \
    X(IDeckLinkProfileAttributes, GetInt, AttributeItem)              \
    X(IDeckLinkHDMIInputEDID, SetInt, EdidItem)                       \
    X(IDeckLinkHDMIInputEDID, GetInt, EdidItem)                       \
    X(IDeckLinkHDMIInputEDID, WriteToEDID, None)                      \
    X(IDeckLinkDisplayModeIterator, Next, None)                       \
    X(IDeckLinkDisplayMode, GetName, None)                            \
    X(IDeckLinkDisplayMode, GetFrameRate, None)                       \
    X(IDeckLinkMutableVideoFrame, GetBytes, None)                     \
    X(IDeckLinkMutableVideoFrame, GetTimecode, None)                  \
    X(IDeckLinkVideoInputFrame, GetBytes, None)                       \
    X(IDeckLinkVideoInputFrame, GetTimecode, None)                    \
    X(IDeckLinkVideoFrameMetadataExtensions, GetInt, MetadataItem)    \
    X(IDeckLinkVideoFrameMetadataExtensions, GetFloat, MetadataItem)  \
    X(IDeckLinkVideoFrameMetadataExtensions, GetFlag, MetadataItem)   \
    X(IDeckLinkVideoFrameMetadataExtensions, GetString, MetadataItem) \
    X(IDeckLinkVideoFrameMetadataExtensions, GetBytes, MetadataItem)  \
    X(IDeckLinkTimecode, GetComponents, None)

// The entry point the dispatch library calls; it belongs to no interface.
inline constexpr const char *entry_point_operation = "CreateDeckLinkIteratorInstance";

const char *kind_name(Kind kind);
const char *interface_name(REFIID iid);  // "unknown interface" for IDs we do not declare

class CardObject;

class Ledger {
public:
    // Accounting
    void created(Kind kind);
    void added_reference(Kind kind);
    void released_reference(Kind kind, bool last);
    void over_released(Kind kind);
    // Keeps the shell of a dead object so that a release too many is caught
    // instead of touching freed memory; the oldest shells are freed.
    void bury(CardObject *object);

    // Faults: the result a call must fail with, if any. A fault is dropped
    // once spent.
    std::optional<HRESULT> fault_for(const std::string &operation, const std::string &qualifier, int device);
    // A call begins: its operation is noted as called. Throws std::bad_alloc.
    void begin(const std::string &operation, const std::string &qualifier);
    // The call ends: journaled, without allocating (the journal is a ring of
    // calls made in advance, whose strings are moved in).
    void record(Call &&call) noexcept;

    // Control API
    void inject(const Fault &fault);  // refuses a fault that could never fire
    void clear_faults();
    std::vector<Fault> faults() const;
    std::vector<Call> journal() const;
    std::set<std::string> operations_called() const;
    void clear_journal();
    std::map<std::string, KindCount> accounting() const;
    std::vector<std::string> over_release_reports() const;
    void reset();

    // Around fork(): the books are held while the process is copied, so that
    // a child never gets them half-written by a driver thread.
    void hold_for_fork() { mutex_.lock(); }
    void release_after_fork() { mutex_.unlock(); }

private:
    static constexpr std::size_t journal_capacity = 20000;
    static constexpr std::size_t graveyard_capacity = 16384;
    static constexpr int kind_count = 0
#define VL_X(name) +1
        VL_CARD_OBJECT_KINDS(VL_X)
#undef VL_X
        ;

    mutable std::mutex mutex_;
    KindCount counts_[kind_count];
    std::vector<std::string> over_release_reports_;
    std::vector<Fault> faults_;
    // Rings, allocated whole when the ledger is made: journaling a call and
    // burying an object (at an object's last Release) allocate nothing.
    std::vector<Call> journal_ = std::vector<Call>(journal_capacity);
    std::size_t journal_first_ = 0, journal_count_ = 0;
    std::set<std::string> operations_called_;  // kept beyond the journal's capacity
    std::uint64_t next_call_ = 1;
    std::vector<std::unique_ptr<CardObject>> graveyard_ = std::vector<std::unique_ptr<CardObject>>(graveyard_capacity);
    std::size_t graveyard_next_ = 0;
};

Ledger &ledger();

// Bookkeeping shared by every object of the card: reference count and accounting.
class CardObject {
public:
    CardObject(Kind kind, int device);
    virtual ~CardObject() = default;
    CardObject(const CardObject &) = delete;
    CardObject &operator=(const CardObject &) = delete;

    ULONG add_ref();
    ULONG release();
    Kind kind() const { return kind_; }
    int device_index() const { return device_; }

protected:
    // Runs once, when the last reference goes: frees what the object holds.
    virtual void last_release() {}

private:
    const Kind kind_;
    const int device_;
    std::atomic<ULONG> references_{1};
};

// One journaled SDK call. A fault that matches makes `faulted()` true, and
// so does memory exhausted while the call is noted (E_OUTOFMEMORY); the call
// is journaled, with its result, when this goes out of scope, which
// allocates nothing.
class JournaledCall {
public:
    JournaledCall(std::string operation, int device, std::string qualifier = {}, std::string arguments = {});
    ~JournaledCall();
    JournaledCall(const JournaledCall &) = delete;
    JournaledCall &operator=(const JournaledCall &) = delete;

    bool faulted() const { return faulted_; }
    HRESULT result() const { return result_; }
    HRESULT done(HRESULT result) {
        result_ = result;
        return result;
    }
    void add_argument(const std::string &text);

private:
    std::string operation_, qualifier_, arguments_;
    int device_;
    bool faulted_ = false;
    HRESULT result_ = S_OK;
};

}  // namespace virtual_card
