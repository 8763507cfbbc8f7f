// `vidlane_virtual_card._control`: the Python control module of the virtual
// card. It shares the card with `vidlane` in the same process (both load one
// driver library). It keeps the interpreter lock in every call, as `vidlane`
// does: the card never calls Python, and the driver threads a call may wait
// for run only the host's input callbacks, which never need the lock. (A call
// that let the lock go would have to take it back on its way out, and a daemon
// thread doing so while the interpreter exits is ended there, inside a
// destructor that cannot be unwound: the process would abort.)

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "module/module_entry.h"
#include "virtual_card/control.h"

namespace py = pybind11;
using namespace virtual_card;

namespace {

// Copies every byte of the vector into a new Python bytes object of the same length; an empty
// vector gives an empty bytes object.
py::bytes as_bytes(const std::vector<std::uint8_t> &bytes) {
    return py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// The conversion to std::string keeps the full length of the Python object, embedded zero bytes
// included, so the vector gets exactly the bytes that were passed.
std::vector<std::uint8_t> from_bytes(const py::bytes &bytes) {
    const std::string text = bytes;
    return {text.begin(), text.end()};
}

// Compile-time tests for std::vector and std::map with any allocator or comparator; frozen() and
// bind_field() use them to choose between the tuple path, the mapping path and the plain path.
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};

// The Python type a field of type T reads back as: a tuple for a list, a
// read-only mapping for a dict; spelt out for signatures and type stubs.
template <class T>
struct FrozenName {
    // Any other type keeps the name pybind11's own caster gives it, so an integer field still
    // reads as int.
    static constexpr auto name = py::detail::make_caster<T>::name;
};
template <class T, class A>
struct FrozenName<std::vector<T, A>> {
    // The name recurses the way frozen() does: a vector of vectors of integers is named
    // tuple[tuple[int, ...], ...].
    static constexpr auto name =
        py::detail::const_name("tuple[") + FrozenName<T>::name + py::detail::const_name(", ...]");
};
template <class K, class V, class C, class A>
struct FrozenName<std::map<K, V, C, A>> {
    // For example, a map from integers to doubles is named types.MappingProxyType[int, float].
    static constexpr auto name = py::detail::const_name("types.MappingProxyType[") + FrozenName<K>::name +
                                 py::detail::const_name(", ") + FrozenName<V>::name + py::detail::const_name("]");
};

// A frozen value of a field of type T: a Python object named FrozenName<T>.
template <class T>
class Frozen : public py::object {
public:
    using py::object::object;
    // Wraps an object that frozen() has already built, with no conversion or check; only the
    // Python type name that pybind11 reports changes.
    explicit Frozen(py::object value) : py::object(std::move(value)) {}
};

}  // namespace

// With this specialisation, pybind11 prints FrozenName<T> wherever a Frozen<T> is returned,
// instead of a bare object.
template <class T>
struct pybind11::detail::handle_type_name<Frozen<T>> {
    static constexpr auto name = FrozenName<T>::name;
};

namespace {

// A list or dict field comes out as a tuple or a read-only mapping: an edit in
// place would change a copy and be lost, so it raises instead.
template <class T>
py::object frozen(const T &value) {
    // Each element is frozen in turn, so nested lists become nested tuples and never expose a
    // mutable inner list.
    if constexpr (is_vector<T>::value) {
        py::tuple items(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) items[i] = frozen(value[i]);
        // The tuple is moved into the py::object result, so no extra reference is taken.
        return std::move(items);
    } else if constexpr (is_map<T>::value) {
        // Each key is cast to Python as it is. Each item is frozen, so a map of vectors gives
        // tuples as its values.
        py::dict items;
        for (const auto &[key, item] : value) items[py::cast(key)] = frozen(item);
        // The result is a read-only view over a dict that only the view refers to, so item
        // assignment on it raises.
        return py::module_::import("types").attr("MappingProxyType")(items);
    } else {
        // Scalars and records go through pybind11's usual caster.
        return py::cast(value);
    }
}

// For a list or dict field, every read builds a new frozen copy, and a write replaces the whole
// field with a value converted from Python. So record.field = [...] takes effect, while
// record.field.append(...) raises. Every other type of field is bound as a plain read-write
// attribute.
template <class Record, class T>
void bind_field(py::class_<Record> &cls, const char *name, T Record::*member) {
    if constexpr (is_vector<T>::value || is_map<T>::value)
        cls.def_property(
            name, [member](const Record &record) { return Frozen<T>(frozen(record.*member)); },
            [member](Record &record, T value) { record.*member = std::move(value); });
    else
        cls.def_readwrite(name, member);
}

// A Timecode field, set through the card's check.
template <std::uint8_t Timecode::*Field>
void bind_timecode_field(py::class_<Timecode> &cls, const char *name) {
    // Reading a field returns its byte. Setting one rebuilds the whole Timecode through
    // make_timecode, so each change passes the same check as the constructor.
    cls.def_property(
        name, [](const Timecode &t) { return t.*Field; },
        [](Timecode &t, int value) {
            // Returns the new value for the field being set and the current value for each of the
            // others. Widening to int lets a value such as 300 reach make_timecode whole, where a
            // uint8 would turn it into 44. Example: setting minutes to 75 on 01:02:03:04 calls
            // make_timecode(1, 75, 3, 4, drop_frame).
            const auto field = [&](std::uint8_t Timecode::*f) { return f == Field ? value : int(t.*f); };
            // t is assigned only after make_timecode returns; if it throws, the Timecode keeps its
            // old value.
            t = make_timecode(field(&Timecode::hours), field(&Timecode::minutes), field(&Timecode::seconds),
                              field(&Timecode::frames), t.drop_frame);
        });
}

// Publishes each SDK constant as an integer attribute of the module, so Python code can use the
// same names as the SDK.
void bind_constants(py::module_ &m) {
// Each list macro calls VL_X(name, value) once per entry, and each call sets m.name to that value.
#define VL_X(name, value) m.attr(#name) = py::int_(value);
    VL_SDK_PIXEL_FORMATS(VL_X)
    VL_SDK_FRAME_FLAGS(VL_X)
    VL_SDK_DETECTED_FORMAT_FLAGS(VL_X)
    VL_SDK_FORMAT_CHANGED_EVENTS(VL_X)
    VL_SDK_VIDEO_INPUT_FLAGS(VL_X)
    VL_SDK_VIDEO_CONNECTIONS(VL_X)
    VL_SDK_DYNAMIC_RANGES(VL_X)
    VL_SDK_CONFIGURATION_IDS(VL_X)
    VL_SDK_ATTRIBUTE_IDS(VL_X)
    VL_SDK_HDMI_EDID_IDS(VL_X)
    VL_SDK_METADATA_INT_IDS(VL_X)
    VL_SDK_METADATA_FLOAT_IDS(VL_X)
    VL_SDK_COLORSPACES(VL_X)
    VL_SDK_TIMECODE_FLAGS(VL_X)
#undef VL_X
#define VL_X(name, value) m.attr(#name) = py::int_(value);
    VL_X(S_OK, S_OK)
    VL_X(S_FALSE, S_FALSE)
    VL_X(E_NOTIMPL, E_NOTIMPL)
    VL_X(E_NOINTERFACE, E_NOINTERFACE)
    VL_X(E_POINTER, E_POINTER)
    VL_X(E_FAIL, E_FAIL)
    VL_X(E_ACCESSDENIED, E_ACCESSDENIED)
    VL_X(E_OUTOFMEMORY, E_OUTOFMEMORY)
    VL_X(E_INVALIDARG, E_INVALIDARG)
#undef VL_X
    m.attr("ALWAYS") = -1;
}

// Both macros expect a local py::class_ named cls and a Record alias in scope. READWRITE goes
// through bind_field, so list and dict fields come out frozen.
#define VL_BIND_READWRITE(type, name, init) bind_field(cls, #name, &Record::name);
#define VL_BIND_READONLY(type, name, init) cls.def_readonly(#name, &Record::name);

// FrameMetadata must be registered before Signal. py::arg_v converts the default FrameMetadata{}
// to Python at the moment Signal.generated is defined, and that conversion needs the class to be
// known already.
void bind_values(py::module_ &m) {
    py::enum_<SignalKind>(m, "SignalKind")
        .value("NONE", SignalKind::None)
        .value("GENERATED", SignalKind::Generated)
        .value("LOOPBACK", SignalKind::Loopback);

    {
        // The constructor uses make_timecode, the same check the field setters use; every part
        // defaults to zero.
        py::class_<Timecode> cls(m, "Timecode");
        cls.def(py::init(&make_timecode), py::arg("hours") = 0, py::arg("minutes") = 0, py::arg("seconds") = 0,
                py::arg("frames") = 0, py::arg("drop_frame") = false);
        bind_timecode_field<&Timecode::hours>(cls, "hours");
        bind_timecode_field<&Timecode::minutes>(cls, "minutes");
        bind_timecode_field<&Timecode::seconds>(cls, "seconds");
        bind_timecode_field<&Timecode::frames>(cls, "frames");
        cls.def_readwrite("drop_frame", &Timecode::drop_frame);
    }

    {
        using Record = FrameMetadata;
        py::class_<Record> cls(m, "FrameMetadata", "HDR metadata items of a frame, by item id");
        cls.def(py::init([](std::map<BMDDeckLinkFrameMetadataID, std::int64_t> ints,
                            std::map<BMDDeckLinkFrameMetadataID, double> floats) {
                    // Both maps default to empty dicts and are moved into the record.
                    return FrameMetadata{std::move(ints), std::move(floats)};
                }),
                py::arg("ints") = std::map<BMDDeckLinkFrameMetadataID, std::int64_t>{},
                py::arg("floats") = std::map<BMDDeckLinkFrameMetadataID, double>{});
        bind_field(cls, "ints", &Record::ints);
        bind_field(cls, "floats", &Record::floats);
    }

    // Each factory sets only the fields its kind uses; every other field keeps the value a default
    // Signal has.
    py::class_<Signal>(m, "Signal", "What arrives at a device's input")
        .def(py::init<>())
        .def_static("none", [] { return Signal{}; })
        .def_static(
            "generated",
            [](BMDDisplayMode mode, BMDDetectedVideoInputFormatFlags flags, const py::bytes &pattern,
               const FrameMetadata &metadata, std::optional<Timecode> timecode, bool stamp_sequence) {
                // The default of flags is read from a fresh Signal, so the Python default matches
                // the C++ member default.
                Signal signal;
                signal.kind = SignalKind::Generated;
                signal.mode = mode;
                signal.flags = flags;
                signal.pattern = from_bytes(pattern);
                signal.stamp_sequence = stamp_sequence;
                signal.metadata = metadata;
                // Passing None leaves has_timecode false and timecode at its default value.
                signal.has_timecode = timecode.has_value();
                if (timecode) signal.timecode = *timecode;
                return signal;
            },
            py::arg("mode"), py::arg("flags") = Signal{}.flags, py::arg("pattern") = py::bytes(),
            py::arg_v("metadata", FrameMetadata{}, "FrameMetadata()"), py::arg("timecode") = py::none(),
            py::arg("stamp_sequence") = false,
            "A synthetic source. stamp_sequence: every 8-byte word of each frame holds the frame's sequence "
            "number, little-endian (1 for the device's first frame), instead of a pattern")
        .def_static(
            "loopback",
            [](int source_device) {
                // Only kind and source_device are set here; mode, flags and pattern stay at their
                // defaults.
                Signal signal;
                signal.kind = SignalKind::Loopback;
                signal.source_device = source_device;
                return signal;
            },
            py::arg("source_device") = -1)
        .def_readwrite("kind", &Signal::kind)
        .def_readwrite("mode", &Signal::mode)
        .def_readwrite("flags", &Signal::flags)
        .def_property(
            "pattern", [](const Signal &s) { return as_bytes(s.pattern); },
            [](Signal &s, const py::bytes &b) { s.pattern = from_bytes(b); })
        .def_readwrite("stamp_sequence", &Signal::stamp_sequence)
        .def_readwrite("metadata", &Signal::metadata)
        .def_readwrite("has_timecode", &Signal::has_timecode)
        .def_readwrite("timecode", &Signal::timecode)
        .def_readwrite("source_device", &Signal::source_device);

    {
        using Record = DeviceConfig;
        // DeviceConfig() calls default_device, so a new record starts as the default device and is
        // then changed field by field.
        py::class_<Record> cls(m, "DeviceConfig", "A simulated device; a new one is the default device");
        cls.def(py::init(&default_device));
        // Expands to one bind_field call per DeviceConfig field, with Record set to DeviceConfig.
        VL_DEVICE_CONFIG_FIELDS(VL_BIND_READWRITE)
    }

    // No constructor is bound, so these objects come only from shown_frames(). data builds a new
    // bytes copy on each read.
    py::class_<ShownFrame>(m, "ShownFrame", "A frame the output showed, as the card read it")
        .def_readonly("sequence", &ShownFrame::sequence)
        .def_readonly("mode", &ShownFrame::mode)
        .def_readonly("width", &ShownFrame::width)
        .def_readonly("height", &ShownFrame::height)
        .def_readonly("row_bytes", &ShownFrame::row_bytes)
        .def_readonly("pixel_format", &ShownFrame::pixel_format)
        .def_readonly("flags", &ShownFrame::flags)
        .def_property_readonly("data", [](const ShownFrame &f) { return as_bytes(f.bytes); })
        .def_readonly("metadata_interface", &ShownFrame::metadata_interface)
        .def_readonly("metadata", &ShownFrame::metadata);

    {
        using Record = DeviceStatus;
        // The fields are read-only and there is no constructor; a value comes only from status().
        py::class_<Record> cls(m, "DeviceStatus", "The running state of a device");
        VL_DEVICE_STATUS_FIELDS(VL_BIND_READONLY)
    }

    py::class_<Fault>(m, "Fault")
        .def(py::init([](std::string operation, int device, int after, int times, std::int64_t result) {
                 // The constructor and the result setter both pass the integer through
                 // result_code, so the stored value goes through the same conversion however it is
                 // set.
                 return Fault{std::move(operation), device, after, times, result_code(result)};
             }),
             py::arg("operation"), py::arg("device") = -1, py::arg("after") = 0, py::arg("times") = 1,
             py::arg("result") = E_FAIL)
        .def_readwrite("operation", &Fault::operation)
        .def_readwrite("device", &Fault::device)
        .def_readwrite("after", &Fault::after)
        .def_readwrite("times", &Fault::times)
        .def_property(
            "result", [](const Fault &f) { return f.result; },
            [](Fault &f, std::int64_t result) { f.result = result_code(result); })
        .def("__repr__", [](const Fault &f) {
            // Shows every field of the fault, with result as a signed decimal number.
            return "<Fault " + f.operation + " device=" + std::to_string(f.device) +
                   " after=" + std::to_string(f.after) + " times=" + std::to_string(f.times) +
                   " result=" + std::to_string(f.result) + ">";
        });

    // Read-only records; they come only from journal().
    py::class_<Call>(m, "Call", "One journaled SDK call")
        .def_readonly("sequence", &Call::sequence)
        .def_readonly("operation", &Call::operation)
        .def_readonly("qualifier", &Call::qualifier)
        .def_readonly("arguments", &Call::arguments)
        .def_readonly("device", &Call::device)
        .def_readonly("result", &Call::result)
        .def("__repr__", [](const Call &c) {
            return "<Call " + c.operation + "(" + c.arguments + ") device=" + std::to_string(c.device) +
                   " result=" + std::to_string(c.result) + ">";
        });

    py::class_<KindCount>(m, "KindCount")
        .def_readonly("live", &KindCount::live)
        .def_readonly("references", &KindCount::references)
        .def_readonly("created", &KindCount::created)
        .def_readonly("over_releases", &KindCount::over_releases)
        .def("__repr__", [](const KindCount &k) {
            return "<KindCount live=" + std::to_string(k.live) + " references=" + std::to_string(k.references) +
                   " created=" + std::to_string(k.created) + " over_releases=" + std::to_string(k.over_releases) + ">";
        });
}

// Each function is a thin binding to the card's control API; only fail and journal add code of
// their own.
void bind_functions(py::module_ &m) {
    m.def("default_device", &default_device, "The default device's configuration");
    m.def("configure", &configure, "Replace all devices", py::arg("devices"));
    m.def("reset", &reset, "Back to the default set-up: one default device, no faults, empty journal");
    m.def("device_count", &device_count);
    m.def("set_signal", &set_signal, "Set what arrives at a device's input", py::arg("device"), py::arg("signal"));
    m.def("status", &status, "The running state of a device", py::arg("device"));
    m.def("shown_frames", &shown_frames, "The last frames the device's output showed, oldest first", py::arg("device"));
    m.def("inject_fault", &inject_fault, py::arg("fault"));
    m.def(
        "fail",
        [](std::string operation, int times, int device, int after, std::int64_t result) {
            // Builds the same Fault as Fault(...) followed by inject_fault, with times as the
            // second parameter. fail("op", ALWAYS) passes -1, the value bind_constants gives
            // ALWAYS.
            inject_fault(Fault{std::move(operation), device, after, times, result_code(result)});
        },
        "Make matching calls fail (times=ALWAYS: every one)", py::arg("operation"), py::arg("times") = 1,
        py::arg("device") = -1, py::arg("after") = 0, py::arg("result") = E_FAIL);
    m.def("clear_faults", &clear_faults);
    m.def("faults", &faults, "The faults not yet spent, with what is left of them");
    m.def("operations", &operations, "Every operation the card journals, as fail() names them");
    m.def(
        "journal",
        [](const std::string &operation) {
            // Works on a copy of the journal. An empty operation, the default, returns every call;
            // any other keeps only the calls whose operation matches exactly, in their original
            // order.
            std::vector<Call> calls = journal();
            if (!operation.empty())
                calls.erase(
                    std::remove_if(calls.begin(), calls.end(), [&](const Call &c) { return c.operation != operation; }),
                    calls.end());
            return calls;
        },
        "The journaled calls, oldest first; only those of `operation` when given", py::arg("operation") = "");
    m.def("operations_called", &operations_called,
          "The operations called since the last reset or clear_journal, with their qualifier where the call "
          "had one, as fail() names them");
    m.def("clear_journal", &clear_journal);
    m.def("accounting", &accounting, "Objects and references by interface");
    m.def("live_objects", &live_objects, "Card objects that still have references");
    m.def("over_release_reports", &over_release_reports);
    m.def("catalogue_modes", &catalogue_modes);
    m.def("known_pixel_formats", &known_pixel_formats);
    m.def("detected_flags_for", &detected_flags_for, py::arg("pixel_format"));
    m.def("card_row_bytes", &card_row_bytes, py::arg("pixel_format"), py::arg("width"));
    m.def("fourcc", &fourcc_code, "The code of a four-character text", py::arg("text"));
    m.def("fourcc_text", &fourcc_text, py::arg("code"));
}

}  // namespace

// pybind11's entry point, renamed: PyInit__control below lets it run in the
// main interpreter only, as vidlane does (module/module_entry.h).
#define PyInit__control control_pybind11_entry

// Constants go first, then value classes, then functions. refuse_uninitialised_objects is called
// last, once every class is on the module.
PYBIND11_MODULE(_control, m) {
    m.doc() = "Control of the virtual DeckLink card: devices, signals, faults, and what the card saw";
    bind_constants(m);
    bind_values(m);
    bind_functions(m);
    vidlane::refuse_uninitialised_objects(m);
}

#undef PyInit__control

// The real init symbol. It hands main_interpreter_only the module's full dotted name and
// pybind11's renamed entry, which runs from there.
extern "C" PYBIND11_EXPORT PyObject *PyInit__control() {
    return vidlane::main_interpreter_only("vidlane_virtual_card._control", &control_pybind11_entry);
}
