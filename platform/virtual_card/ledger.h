#pragma once

// The card's books: the objects it handed out (accounting), the calls made
// on them (journal) and the failures asked for (faults).

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "virtual_card/control.h"

namespace virtual_card {

// The kinds of object the card hands out, by interface name.
#define VL_CARD_OBJECT_KINDS(X) \
    X(IDeckLinkIterator)        \
    X(IDeckLink)                \
    X(IDeckLinkOutput)          \
    X(IDeckLinkInput)           \
    X(IDeckLinkConfiguration)   \
    X(IDeckLinkProfileAttributes) \
    X(IDeckLinkHDMIInputEDID)   \
    X(IDeckLinkDisplayModeIterator) \
    X(IDeckLinkDisplayMode)     \
    X(IDeckLinkMutableVideoFrame) \
    X(IDeckLinkVideoInputFrame) \
    X(IDeckLinkTimecode)

enum class Kind {
#define VL_X(name) name,
    VL_CARD_OBJECT_KINDS(VL_X)
#undef VL_X
};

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

    // Faults: the result a call must fail with, if any.
    std::optional<HRESULT> fault_for(const std::string &operation, const std::string &qualifier, int device);
    void record(Call call);

    // Control API
    void inject(const Fault &fault);
    void clear_faults();
    std::vector<Call> journal() const;
    void clear_journal();
    std::map<std::string, KindCount> accounting() const;
    std::vector<std::string> over_release_reports() const;
    void reset();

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
    std::deque<Call> journal_;
    std::uint64_t next_call_ = 1;
    std::deque<std::unique_ptr<CardObject>> graveyard_;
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

// One journaled SDK call. A fault that matches makes `faulted()` true; the
// call is journaled, with its result, when this goes out of scope.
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
    std::string operation_, arguments_;
    int device_;
    bool faulted_ = false;
    HRESULT result_ = S_OK;
};

}  // namespace virtual_card
