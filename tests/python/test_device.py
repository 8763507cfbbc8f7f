"""get_device_capabilities through vidlane, on the virtual card."""

import pytest
import vidlane
import vidlane_virtual_card as vc
from conftest import make_device

SDI, HDMI, OPTICAL = vc.bmdVideoConnectionSDI, vc.bmdVideoConnectionHDMI, vc.bmdVideoConnectionOpticalSDI


def test_default_card_is_one_device_with_input_and_output(card, capfd):
    caps = vidlane.get_device_capabilities()
    assert (caps.name, caps.supports_input, caps.supports_output) == ("Virtual DeckLink", True, True)
    assert isinstance(caps, vidlane.DeviceCapabilities)
    assert capfd.readouterr().err == ""


def test_signature_and_docstring():
    doc = vidlane.get_device_capabilities.__doc__
    assert doc.rstrip().endswith("\n\nGet device capabilities (name and supported input/output)")
    assert doc.startswith("get_device_capabilities(device_index: ")
    assert "= 0) -> vidlane.DeviceCapabilities" in doc
    assert vidlane.get_device_capabilities(device_index=0).name == "Virtual DeckLink"
    with pytest.raises(TypeError):
        vidlane.get_device_capabilities("0")


@pytest.mark.parametrize(
    "devices, index, fault, expected",
    [
        ([make_device(name="A"), make_device(name="B")], 1, None, ("B", True, True)),
        ([make_device(name="Out", input_connections=0)], 0, None, ("Out", False, True)),
        ([make_device(name="In", input_connections=OPTICAL, output_connections=0)], 0, None, ("In", True, False)),
        ([make_device(name="A"), make_device(name="B")], 2, None, ("", False, False)),
        ([make_device(name="A")], -1, None, ("", False, False)),
        ([], 0, None, ("", False, False)),
        ([make_device()], 0, "CreateDeckLinkIteratorInstance", ("", False, False)),
        ([make_device(name="A")], 0, "IDeckLink::GetDisplayName", ("", True, True)),
        ([make_device(name="A")], 0, "IDeckLink::QueryInterface:IDeckLinkProfileAttributes", ("A", False, False)),
        ([make_device(name="A")], 0, "IDeckLinkProfileAttributes::GetInt:vocn", ("A", True, False)),
    ],
    ids=[
        "second",
        "outputs-only",
        "inputs-only",
        "past-the-end",
        "negative",
        "no-devices",
        "no-driver",
        "unreadable-name",
        "no-attributes",
        "unreadable-outputs",
    ],
)
def test_capabilities_fall_back_to_the_fresh_record_without_writing(card, capfd, devices, index, fault, expected):
    vc.configure(devices)
    if fault:
        vc.fail(fault, times=vc.ALWAYS)
    caps = vidlane.get_device_capabilities(index)
    assert (caps.name, caps.supports_input, caps.supports_output) == expected
    assert capfd.readouterr().err == ""


def test_each_call_walks_a_fresh_iterator_and_releases_what_it_passed(card):
    vc.configure([make_device(name="A"), make_device(name="B"), make_device(name="C")])
    vc.clear_journal()
    assert vidlane.get_device_capabilities(2).name == "C"
    assert vidlane.get_device_capabilities(2).name == "C"
    assert len(vc.journal("CreateDeckLinkIteratorInstance")) == 2
    assert len(vc.journal("IDeckLinkIterator::Next")) == 6
    assert [c.device for c in vc.journal("IDeckLink::GetDisplayName")] == [2, 2]
    assert vc.accounting()["IDeckLink"].created == 6


def test_non_ascii_names_arrive_as_utf8(card):
    vc.configure([make_device(name="Régie 2 — Studio")])
    assert vidlane.get_device_capabilities().name == "Régie 2 — Studio"
