// SPDX-License-Identifier: Apache-2.0
#pragma once

// What passes between Python and the core: worlds and maps as numpy arrays indexed [y, x],
// settings and whole numbers as Python gives them, checked with the runner's words.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/measures.h"
#include "analysis/model_measures.h"
#include "core/model_settings.h"
#include "core/run_loop.h"

namespace vellorin::python {

namespace py = pybind11;

using GridArray = py::array_t<std::uint8_t, py::array::c_style>;

std::uint32_t ClockNow();

// A world or map handed in from Python: any integer array of shape (height, width),
// values within [0, highest]; returns it as uint8, [y, x].
GridArray CheckedGrid(const py::array& array, int width, int height, int highest, const char* what);

GridArray ReadOnly(GridArray array);

// [x * height + y] cells as an array [y, x].
GridArray ArrayOfColumns(const std::vector<std::uint8_t>& cells, int width, int height);

std::vector<std::uint8_t> ColumnsOfArray(const GridArray& array, int width, int height);

// Whether a value from Python is a list of values: any iterable but text (a list, a tuple,
// a range, a numpy array).
bool IsListOfValues(const py::handle& value);

analysis::ModelMeasureSettings MeasuringOf(int blockSide, const std::string& clusterNeighbourhood, int width,
                                           int height);

py::dict MeasuresDict(const analysis::Measures& m);

// A setting's value from Python as the settings table reads it: text as it stands, whole
// numbers, fractions with at most 6 decimals, booleans as on/off, lists joined by commas.
std::string SettingText(const py::handle& value, const char* name);

// A whole number from Python within [lowest, highest], or the reason in the runner's words
// ("seed must be a whole number from 0 to 4294967295, not 4294967296"): a bool is no
// number here, and a number too large for any C++ type is just out of range.
long long WholeNumber(const py::handle& value, const char* name, long long lowest, long long highest,
                      const char* unit = "");

std::optional<std::uint32_t> SeedOf(const py::object& value, const char* name);

StopRule StopRuleOf(const py::object& stopWhen);

// Changes during a run: "F:SETTING=VALUE" texts as the runner's --at takes them, or
// (frame, setting, value) tuples with Python's names and values ((100, "move_rule", "unhappy")).
std::vector<SettingChange> ChangesOf(const py::object& at);

// A one-dimensional array of `count` values, value(i) each.
template <typename T, typename Value>
py::array_t<T> ColumnOf(std::size_t count, const Value& value) {
  py::array_t<T> column{py::ssize_t(count)};
  auto out = column.template mutable_unchecked<1>();
  for (std::size_t i = 0; i < count; ++i) out(py::ssize_t(i)) = T(value(i));
  return column;
}

}  // namespace vellorin::python
