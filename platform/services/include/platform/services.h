// Desktop and machine services.
//
// The system's version comes from os-release (VERSION_ID), the processor's name from /proc/cpuinfo,
// the display controllers from the PCI devices in sysfs (named through the pci.ids database when one
// is installed). Addresses and files open with the desktop's default application through GIO; an
// item is shown in the file manager through the org.freedesktop.FileManager1 D-Bus call, or, where
// no file manager answers it, by opening the folder that holds it. Nothing here runs a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::services {

// --- system version
// Reads VERSION_ID from the text of an os-release file and splits it at dots: major, minor, patch
// (missing parts 0). False when there is no VERSION_ID or its first part is not a number.
bool ParseOSReleaseVersion(const std::string& text, int& major, int& minor, int& patch);
// The version of /etc/os-release, else /usr/lib/os-release; false when neither gives one.
bool ReadOSVersion(int& major, int& minor, int& patch);
// The kernel's release numbers (uname); the fallback when no os-release names a version.
bool KernelVersion(int& major, int& minor, int& patch);

// --- this program
// The absolute path of the running program (/proc/self/exe); empty when unknown.
std::string ExecutablePath();

// --- machine
// The processor's name: "model name" of /proc/cpuinfo (else "Hardware", else "Processor", else
// "cpu model"); empty when none.
std::string ParseCpuInfo(const std::string& text);
std::string CpuDescription();
// One text per display controller (PCI class 0x03) below the devices folder, in name order:
// "<vendor> <device>" from the pci.ids file when it lists them, else "PCI display controller
// vvvv:dddd". An empty pciIds searches the usual places.
std::vector<std::string> GpuDescriptions(const std::string& pciDevices = "/sys/bus/pci/devices",
                                         const std::string& pciIds = std::string());

// --- desktop
// A file:// URI of an absolute path, every byte outside the unreserved set and "/" percent-escaped.
std::string FileUri(const std::string& path);
// Opens the URI with the desktop's default handler. False when there is none or it fails.
bool OpenUri(const std::string& uri);
// Shows the item in a file manager window, selected when the file manager can; false when neither
// a file manager nor a folder opener answered.
bool RevealItem(const std::string& path);
// Shows all the items with one request, in one file manager window where they share a folder.
// Where no file manager answers, each folder that holds one of them is opened once. False when the
// list is empty, a path is not absolute, or nothing answered.
bool RevealItems(const std::vector<std::string>& paths);

// Tests route the two desktop calls here instead: kind is "open" or "reveal"; the hook's result is
// the call's result. A reveal is one call however many items it has: the paths, one per line. An
// empty function restores the real calls.
using DesktopHook = std::function<bool(const std::string& kind, const std::string& target)>;
void SetDesktopHookForTesting(DesktopHook hook);

}  // namespace platform::services
