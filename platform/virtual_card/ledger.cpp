#include "ledger.h"

#include <cstdio>
#include <utility>

namespace virtual_card {

const char *kind_name(Kind kind) {
    switch (kind) {
#define VL_X(name) \
    case Kind::name: \
        return #name;
        VL_CARD_OBJECT_KINDS(VL_X)
#undef VL_X
    }
    return "?";
}

const char *interface_name(REFIID iid) {
#define VL_X(name, ...) \
    if (iid == IID_##name) return #name;
    VL_SDK_INTERFACES(VL_X)
#undef VL_X
    return "unknown interface";
}

Ledger &ledger() {
    // Never destroyed: driver threads and objects held by the host may still
    // use it while the process exits.
    static Ledger *instance = new Ledger;
    return *instance;
}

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

void Ledger::released_reference(Kind kind, bool last) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto &count = counts_[static_cast<int>(kind)];
    --count.references;
    if (last) --count.live;
}

void Ledger::over_released(Kind kind) {
    std::string report = std::string("virtual card: ") + kind_name(kind) +
                         " released after its last reference was gone";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++counts_[static_cast<int>(kind)].over_releases;
        over_release_reports_.push_back(report);
    }
    // A host bug: loud, whoever is looking.
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
}

void Ledger::bury(CardObject *object) {
    std::unique_ptr<CardObject> evicted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        graveyard_.emplace_back(object);
        if (graveyard_.size() > graveyard_capacity) {
            evicted = std::move(graveyard_.front());
            graveyard_.pop_front();
        }
    }
}

std::optional<HRESULT> Ledger::fault_for(const std::string &operation, const std::string &qualifier,
                                         int device) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &fault : faults_) {
        const bool names = fault.operation == operation ||
                           (!qualifier.empty() && fault.operation == operation + ":" + qualifier);
        if (!names || (fault.device >= 0 && fault.device != device) || fault.times == 0) continue;
        if (fault.after > 0) {
            --fault.after;
            continue;
        }
        if (fault.times > 0) --fault.times;
        return fault.result;
    }
    return std::nullopt;
}

void Ledger::record(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    call.sequence = next_call_++;
    journal_.push_back(std::move(call));
    if (journal_.size() > journal_capacity) journal_.pop_front();
}

void Ledger::inject(const Fault &fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
}

void Ledger::clear_faults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::vector<Call> Ledger::journal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {journal_.begin(), journal_.end()};
}

void Ledger::clear_journal() {
    std::lock_guard<std::mutex> lock(mutex_);
    journal_.clear();
}

std::map<std::string, KindCount> Ledger::accounting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, KindCount> result;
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
    journal_.clear();
}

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
    const bool last = n == 1;
    ledger().released_reference(kind_, last);
    if (last) {
        last_release();
        ledger().bury(this);
    }
    return n - 1;
}

JournaledCall::JournaledCall(std::string operation, int device, std::string qualifier, std::string arguments)
    : operation_(std::move(operation)), arguments_(std::move(arguments)), device_(device) {
    if (!qualifier.empty() && arguments_.empty()) arguments_ = qualifier;
    if (auto failure = ledger().fault_for(operation_, qualifier, device_)) {
        faulted_ = true;
        result_ = *failure;
    }
}

JournaledCall::~JournaledCall() {
    Call call;
    call.operation = std::move(operation_);
    call.arguments = std::move(arguments_);
    call.device = device_;
    call.result = result_;
    ledger().record(std::move(call));
}

void JournaledCall::add_argument(const std::string &text) {
    if (!arguments_.empty()) arguments_ += ' ';
    arguments_ += text;
}

}  // namespace virtual_card
