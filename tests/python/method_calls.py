"""Every method and property of a module's classes, with arguments to call
each method: for tests that must reach all of them, those added later
included. The arguments are read from the signature pybind11 writes at the
head of each docstring; a parameter with a default is left out, every other
gets a plain value of its type (a new record, an enumeration's first member,
zero, an empty array), so that a call fails for the object and not for its
arguments. A parameter type without such a value fails the test that asks."""

import re
import types

import numpy as np

SIGNATURE = re.compile(r"^\w+\((?P<parameters>.*)\) -> ")


def classes(module: types.ModuleType) -> list[type]:
    """The classes the module publishes, each once."""
    found = {id(value): value for value in vars(module).values() if isinstance(value, type)}
    return list(found.values())


def instance_members(cls: type) -> dict[str, object]:
    """The methods and properties of the class that work on an instance: all
    but the constructors (__init__, and __setstate__ of enumerations, which
    constructs too), static properties and pybind11's hook for other modules."""
    members = {}
    for name, value in vars(cls).items():
        if name in ("__init__", "__setstate__") or name.startswith("_pybind11"):
            continue
        if type(value).__name__ == "instancemethod" or (
            isinstance(value, property) and type(value).__name__ != "pybind11_static_property"
        ):
            members[name] = value
    return members


def _split(parameters: str) -> list[str]:
    """Parameters separated by the commas outside brackets."""
    parts, depth, start = [], 0, 0
    for i, char in enumerate(parameters):
        if char in "[(":
            depth += 1
        elif char in "])":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(parameters[start:i].strip())
            start = i + 1
    parts.append(parameters[start:].strip())
    return [part for part in parts if part and part != "/"]


def _sample(annotation: str, module: types.ModuleType, cls: type) -> object:
    if annotation in ("typing.SupportsIndex", "typing.SupportsInt", "int"):
        return 0
    if annotation in ("typing.SupportsFloat", "float"):
        return 0.0
    if annotation == "bool":
        return False
    if annotation == "str":
        return ""
    if annotation == "object":  # the other operand of an enumeration's comparison
        return next(iter(cls.__members__.values()))
    if "numpy.typing.ArrayLike" in annotation:
        return np.zeros(0, np.uint8)
    if " | " in annotation:  # a union of plain types: a value of the first
        return _sample(annotation.split(" | ")[0], module, cls)
    kind = getattr(module, annotation.removeprefix(module.__name__ + "."), None)
    if isinstance(kind, type):
        return next(iter(kind.__members__.values())) if hasattr(kind, "__members__") else kind()
    raise LookupError(f"no sample value for a parameter of type {annotation}")


def arguments(method: object, module: types.ModuleType, cls: type) -> tuple:
    """Arguments for a call of `method` on an instance of `cls`."""
    doc = (method.__doc__ or "").lstrip().splitlines()
    head = doc[0] if doc else ""
    if head.endswith("(*args, **kwargs)"):  # an enumeration's comparison
        return (_sample("object", module, cls),)
    match = SIGNATURE.match(head)
    if match is None:
        raise LookupError(f"no signature in the docstring of {cls.__name__}: {head!r}")
    values = []
    for parameter in _split(match["parameters"])[1:]:  # after self
        annotation, has_default, _ = parameter.partition(": ")[2].partition(" = ")
        if not has_default:
            values.append(_sample(annotation, module, cls))
    return tuple(values)
