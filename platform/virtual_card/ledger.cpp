/*
 * Keeps the virtual card's books behind one mutex: per-kind object counts fed by CardObject's
 * reference counting, a fixed ring journal of finished calls, the set of operation names ever
 * begun, over-release reports and the list of injected faults. A call's life runs through
 * JournaledCall. Its constructor checks the operation against the operation table, notes it with
 * begin and asks fault_for whether to fail. Its destructor moves the strings into a Call and hands
 * it to record. inject checks each fault against the same table, suggesting near names, so a
 * mistyped operation or qualifier is refused at once. Dead objects wait in a ring graveyard, so a
 * late release lands on memory that still exists.
 */
#include "ledger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <stdexcept>
#include <utility>

namespace virtual_card {
namespace {

// What a fault may name after its operation and a colon.
enum class Qualifier { None, Interface, ConfigurationItem, AttributeItem, EdidItem, MetadataItem };

// The operations of the card by name, from VL_CARD_OPERATIONS and the kinds.
// Never destroyed, as the ledger itself: the driver thread journals calls
// while the process runs its exit handlers.
const std::map<std::string, Qualifier> &operation_table() {
    // The lambda builds the map once on the heap and the static reference binds to it; a
    // function-local static is initialised once, even when several threads make the first call
    // together.
    static const auto &table = *[] {
        auto *table = new std::map<std::string, Qualifier>;
        auto &operations = *table;
// Stringizing and adjacent literal concatenation build each key, e.g. X(IDeckLink, GetModelName,
// None) emplaces "IDeckLink::GetModelName" with Qualifier::None.
#define VL_X(face, method, qualifier) operations.emplace(#face "::" #method, Qualifier::qualifier);
        VL_CARD_OPERATIONS(VL_X)
#undef VL_X
#define VL_X(kind) operations.emplace(#kind "::QueryInterface", Qualifier::Interface);
        VL_CARD_OBJECT_KINDS(VL_X)
#undef VL_X
        operations.emplace(entry_point_operation, Qualifier::None);
        return table;
    }();
    return table;
}

// The qualifiers a group allows: interface names, or item ids as the journal writes them.
std::vector<std::string> qualifiers_of(Qualifier group) {
    // Built afresh on each call; check_operation asks for it only when a fault carries a
    // qualifier.
    std::vector<std::string> names;
#define VL_X(name, ...) names.push_back(#name);
// Item ids are written as fourcc_text of their value, the same form the objects pass as a call's
// qualifier, so a fault's qualifier string compares equal to the journaled one.
#define VL_ID(name, value) names.push_back(fourcc_text(value));
    switch (group) {
        case Qualifier::None:
            break;
        case Qualifier::Interface:
            VL_SDK_INTERFACES(VL_X)
            break;
        case Qualifier::ConfigurationItem:
            VL_SDK_CONFIGURATION_IDS(VL_ID)
            break;
        case Qualifier::AttributeItem:
            VL_SDK_ATTRIBUTE_IDS(VL_ID)
            break;
        case Qualifier::EdidItem:
            VL_SDK_HDMI_EDID_IDS(VL_ID)
            break;
        case Qualifier::MetadataItem:
            // Both id lists form one group, since every metadata getter is declared with
            // MetadataItem.
            VL_SDK_METADATA_INT_IDS(VL_ID)
            VL_SDK_METADATA_FLOAT_IDS(VL_ID)
            break;
    }
#undef VL_ID
#undef VL_X
    return names;
}

// Comma-separated, e.g. {"a", "b", "c"} gives "a, b, c"; an empty list gives "".
std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const auto &name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Levenshtein distance kept in one row: after pass i, row[j] is the distance between the first i
// characters of a and the first j of b. diagonal holds the previous pass's row[j-1] before it is
// overwritten. Example: "Next" and "Nxt" give 1 (one deletion).
std::size_t edit_distance(const std::string &a, const std::string &b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // Deletion, insertion, or substitution, which costs nothing when the two characters
            // are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

void check_operation(const std::string &text) {
    // "Interface::Method", optionally ":qualifier"; the entry point has no interface.
    const std::size_t scope = text.find("::");
    // Searching from after "::" keeps the scope separator from being taken for the qualifier's
    // colon. Example: "IDeckLinkInput::QueryInterface:IDeckLinkOutput" splits into the name
    // "IDeckLinkInput::QueryInterface" and the qualifier "IDeckLinkOutput". The entry point has no
    // "::", so the search starts at 0.
    const std::size_t colon = text.find(':', scope == std::string::npos ? 0 : scope + 2);
    const std::string name = text.substr(0, colon);
    const auto &table = operation_table();
    const auto found = table.find(name);
    if (found == table.end()) {
        std::string message = "the virtual card has no operation '" + name + "'";
        const std::string *closest = nullptr;
        // Only names within distance 3 are suggested. The strict < keeps the first of equally
        // close names, and the map iterates in key order.
        std::size_t best = 4;  // suggest only near misses
        for (const auto &entry : table)
            if (const std::size_t d = edit_distance(name, entry.first); d < best) {
                best = d;
                closest = &entry.first;
            }
        if (closest != nullptr) message += "; did you mean '" + *closest + "'?";
        throw std::invalid_argument(message + " (operations() lists them)");
    }
    // An unqualified fault matches the operation whatever item or interface a call names.
    if (colon == std::string::npos) return;
    const std::string qualifier = text.substr(colon + 1);
    // Calls of such operations are journaled with an empty qualifier, and fault_for builds a
    // qualified name only from a non-empty one, so the qualified fault could never match.
    if (found->second == Qualifier::None)
        throw std::invalid_argument("'" + name + "' takes no qualifier, so '" + text + "' would never fail a call");
    const auto allowed = qualifiers_of(found->second);
    if (std::find(allowed.begin(), allowed.end(), qualifier) == allowed.end())
        throw std::invalid_argument("'" + qualifier + "' is not " +
                                    (found->second == Qualifier::Interface ? "an interface" : "an item") + " that '" +
                                    name + "' can be asked for; one of: " + joined(allowed));
}

void check_fault(const Fault &fault) {
    // The name is checked first, so a bad operation is reported before any bad count.
    check_operation(fault.operation);
    if (fault.device < -1)
        throw std::invalid_argument("fault device " + std::to_string(fault.device) +
                                    ": a device index, or -1 for any device");
    // after counts the matching calls that succeed before the fault fires; times counts the calls
    // it fails, and a negative times fails every call from then on.
    if (fault.after < 0)
        throw std::invalid_argument("fault after " + std::to_string(fault.after) +
                                    ": the calls that succeed first cannot be fewer than none");
    if (fault.times == 0)
        throw std::invalid_argument("fault times 0: a fault fails at least one call (negative: every call)");
}

}  // namespace

// "?" for a value outside the listed kinds.
const char *kind_name(Kind kind) {
    switch (kind) {
#define VL_X(name)   \
    case Kind::name: \
        return #name;
        VL_CARD_OBJECT_KINDS(VL_X)
#undef VL_X
    }
    return "?";
}

// Compares against each declared IID in list order and returns the first match.
const char *interface_name(REFIID iid) {
#define VL_X(name, ...) \
    if (iid == IID_##name) return #name;
    VL_SDK_INTERFACES(VL_X)
#undef VL_X
    return "unknown interface";
}

// The keys include each kind's QueryInterface and the entry point as well as the listed
// operations.
std::set<std::string> operations() {
    std::set<std::string> names;
    for (const auto &entry : operation_table()) names.insert(entry.first);
    return names;
}

// Allocated on first use and never deleted.
Ledger &ledger() {
    // Never destroyed: driver threads and objects held by the host may still
    // use it while the process exits.
    static Ledger *instance = new Ledger;
    return *instance;
}

// A new object starts with one reference, so the reference count rises together with created and
// live.
void Ledger::created(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto &count = counts_[static_cast<int>(kind)];
    ++count.created;
    ++count.live;
    ++count.references;
}

void Ledger::added_reference(Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[static_cast<int>(kind)].references;
}

// last is true when the count reached zero; live drops only then, while references drops on every
// release.
void Ledger::released_reference(Kind kind, bool last) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto &count = counts_[static_cast<int>(kind)];
    --count.references;
    if (last) --count.live;
}

// The report is built before the lock and printed after it, so the stderr write never holds the
// mutex that driver threads wait on.
void Ledger::over_released(Kind kind) {
    std::string report =
        std::string("virtual card: ") + kind_name(kind) + " released after its last reference was gone";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[static_cast<int>(kind)].over_releases;
        over_release_reports_.push_back(report);
    }
    // A host bug: loud, whoever is looking.
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
}

// The ring holds 16384 shells. The shell at graveyard_next_ is swapped out into evicted, which is
// declared before the lock_guard and so is destroyed after the unlock. A release on a dead object
// is therefore caught until 16384 more objects have died after it.
void Ledger::bury(CardObject *object) {
    std::unique_ptr<CardObject> evicted(object);  // the oldest shell, freed after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    graveyard_[graveyard_next_].swap(evicted);
    graveyard_next_ = (graveyard_next_ + 1) % graveyard_.size();
}

std::optional<HRESULT> Ledger::fault_for(const std::string &operation, const std::string &qualifier, int device) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without faults, no qualified name is built.
    if (faults_.empty()) return std::nullopt;
    // Example: operation "IDeckLinkConfiguration::SetFlag" with qualifier q gives
    // "IDeckLinkConfiguration::SetFlag:q", so a fault written either way matches.
    const std::string qualified = qualifier.empty() ? std::string() : operation + ":" + qualifier;
    for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
        const bool names = fault->operation == operation || (!qualified.empty() && fault->operation == qualified);
        if (!names || (fault->device >= 0 && fault->device != device)) continue;
        // A matching call that must still succeed uses up one of after, then goes on to later
        // faults in the list, so another fault may still fail it.
        if (fault->after > 0) {
            --fault->after;
            continue;
        }
        const HRESULT result = fault->result;
        // A negative times is never decremented. With times 3, the third failure erases the fault.
        // Erasing invalidates the iterator, but the function returns at once.
        if (fault->times > 0 && --fault->times == 0) faults_.erase(fault);  // spent
        return result;
    }
    return std::nullopt;
}

void Ledger::begin(const std::string &operation, const std::string &qualifier) {
    // The name is built before the lock, so the allocation happens outside it; the set keeps each
    // name once however often it is called.
    std::string name = qualifier.empty() ? operation : operation + ":" + qualifier;
    std::lock_guard<std::mutex> lock(mutex_);
    operations_called_.insert(std::move(name));
}

void Ledger::record(Call &&call) noexcept {
    // Declared before the lock, so the oldest call's strings, moved in here, are freed after the
    // unlock.
    Call replaced;  // the oldest call's strings, freed after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    // Sequences start at 1 and are reset neither by clear_journal nor by reset, so a gap in the
    // numbers shows calls dropped from the ring.
    call.sequence = next_call_++;
    // When full, (first + count) % size equals first, so the oldest slot is overwritten and first
    // moves on. With capacity 20000, call 20001 replaces call 1.
    Call &slot = journal_[(journal_first_ + journal_count_) % journal_.size()];
    if (journal_count_ == journal_.size())
        journal_first_ = (journal_first_ + 1) % journal_.size();
    else
        ++journal_count_;
    replaced = std::move(slot);
    slot = std::move(call);
}

void Ledger::inject(const Fault &fault) {
    // Checked before the lock; an invalid fault throws std::invalid_argument and nothing is
    // stored.
    check_fault(fault);
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
}

std::vector<Fault> Ledger::faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

std::set<std::string> Ledger::operations_called() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return operations_called_;
}

void Ledger::clear_faults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::vector<Call> Ledger::journal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Call> calls;
    calls.reserve(journal_count_);
    // Copies the calls oldest first, starting at journal_first_ and wrapping round the ring.
    for (std::size_t i = 0; i < journal_count_; ++i) calls.push_back(journal_[(journal_first_ + i) % journal_.size()]);
    return calls;
}

void Ledger::clear_journal() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Old slots keep their strings until record overwrites them; only first and count are reset.
    journal_first_ = journal_count_ = 0;
    operations_called_.clear();
}

std::map<std::string, KindCount> Ledger::accounting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, KindCount> result;
    // Keyed by kind name, so the map lists kinds alphabetically rather than in enum order.
    for (int i = 0; i < kind_count; ++i) result[kind_name(static_cast<Kind>(i))] = counts_[i];
    return result;
}

std::vector<std::string> Ledger::over_release_reports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return over_release_reports_;
}

void Ledger::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Live objects and their references are facts; the rest starts afresh.
    for (auto &count : counts_) count.created = count.over_releases = 0;
    over_release_reports_.clear();
    faults_.clear();
    journal_first_ = journal_count_ = 0;
    operations_called_.clear();
}

// The ledger counts the object from CardObject's constructor, before any derived part is built.
CardObject::CardObject(Kind kind, int device) : kind_(kind), device_(device) { ledger().created(kind); }

ULONG CardObject::add_ref() {
    // A dead object stays dead: AddRef on it is a host bug like a release too many.
    ULONG n = references_.load();
    do {
        if (n == 0) {
            ledger().over_released(kind_);
            return 0;
        }
    } while (!references_.compare_exchange_weak(n, n + 1));
    ledger().added_reference(kind_);
    return n + 1;
}

ULONG CardObject::release() {
    ULONG n = references_.load();
    do {
        if (n == 0) {
            ledger().over_released(kind_);
            return 0;
        }
    } while (!references_.compare_exchange_weak(n, n - 1));
    // n is the count before the decrement, so n == 1 means this call dropped the last reference.
    const bool last = n == 1;
    ledger().released_reference(kind_, last);
    if (last) {
        // last_release frees what the object holds; the shell then goes to the graveyard instead
        // of being deleted, and it is freed only when a later bury evicts it.
        last_release();
        ledger().bury(this);
    }
    return n - 1;
}

JournaledCall::JournaledCall(std::string operation, int device, std::string qualifier, std::string arguments)
    : operation_(std::move(operation)),
      qualifier_(std::move(qualifier)),
      arguments_(std::move(arguments)),
      device_(device) {
    // Aborts instead of throwing, because callers are SDK methods that report failure through an
    // HRESULT.
    if (operation_table().count(operation_) == 0) {
        // A card bug: faults could not be checked against this call.
        std::fprintf(stderr, "virtual card: operation %s is missing from VL_CARD_OPERATIONS (ledger.h)\n",
                     operation_.c_str());
        std::abort();
    }
    try {
        // When no arguments are given, the qualifier doubles as them, so the journal shows which
        // item was asked for.
        if (!qualifier_.empty() && arguments_.empty()) arguments_ = qualifier_;
        ledger().begin(operation_, qualifier_);
        // begin comes first, so a call that a fault fails is still listed in operations_called.
        if (auto failure = ledger().fault_for(operation_, qualifier_, device_)) {
            faulted_ = true;
            result_ = *failure;
        }
    } catch (const std::bad_alloc &) {
        // The host's process is out of memory: the call fails as the card's
        // driver would fail it, with a result, not by throwing.
        faulted_ = true;
        result_ = E_OUTOFMEMORY;
    }
}

// Runs on every return from the SDK method, including faulted ones. The result is S_OK unless done
// or a fault set it, so a success path that returns S_OK without done is journaled correctly.
JournaledCall::~JournaledCall() {
    Call call;
    call.operation = std::move(operation_);
    call.qualifier = std::move(qualifier_);
    call.arguments = std::move(arguments_);
    call.device = device_;
    call.result = result_;
    ledger().record(std::move(call));
}

void JournaledCall::add_argument(const std::string &text) {
    // Arguments are space-separated, e.g. "mode=x" then "flags=y" give "mode=x flags=y".
    if (!arguments_.empty()) arguments_ += ' ';
    arguments_ += text;
}

}  // namespace virtual_card
