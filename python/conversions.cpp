// SPDX-License-Identifier: Apache-2.0
#include "python/conversions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "analysis/measure_columns.h"
#include "core/run_options.h"
#include "core/settings_table.h"

namespace vellorin::python {

std::uint32_t ClockNow() { return static_cast<std::uint32_t>(std::time(nullptr)); }

namespace {

template <typename Wide>
GridArray CheckedValues(const py::array& array, int width, int height, int highest, const char* what) {
  const py::array_t<Wide, py::array::c_style | py::array::forcecast> values(array);
  const Wide* data = values.data();
  const std::size_t cells = std::size_t(width) * std::size_t(height);
  for (std::size_t i = 0; i < cells; ++i)
    if (data[i] < 0 || data[i] > Wide(highest))
      throw py::value_error(std::string(what) + " values must be 0.." + std::to_string(highest) + "; found " +
                            std::to_string(data[i]) + " at [" + std::to_string(i / std::size_t(width)) + ", " +
                            std::to_string(i % std::size_t(width)) + "]");
  GridArray grid({height, width});
  std::copy(data, data + cells, grid.mutable_data());
  return grid;
}

}  // namespace

// A world or map handed in from Python: any integer array of shape (height, width),
// values within [0, highest]; returns it as uint8, [y, x].
GridArray CheckedGrid(const py::array& array, int width, int height, int highest, const char* what) {
  if (array.ndim() != 2 || array.shape(0) != height || array.shape(1) != width)
    throw py::value_error(std::string(what) + " must have shape (" + std::to_string(height) + ", " +
                          std::to_string(width) + "), indexed [y, x]");
  if (array.dtype().kind() != 'i' && array.dtype().kind() != 'u')
    throw py::type_error(std::string(what) + " must hold integers, not " + std::string(py::str(array.dtype())));
  // Read in the array's own signedness, so that a value is reported as it stands.
  return array.dtype().kind() == 'u' ? CheckedValues<std::uint64_t>(array, width, height, highest, what)
                                     : CheckedValues<std::int64_t>(array, width, height, highest, what);
}

GridArray ReadOnly(GridArray array) {
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

// [x * height + y] cells as an array [y, x].
GridArray ArrayOfColumns(const std::vector<std::uint8_t>& cells, int width, int height) {
  GridArray array({height, width});
  auto out = array.mutable_unchecked<2>();
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) out(y, x) = cells[std::size_t(x) * std::size_t(height) + std::size_t(y)];
  return ReadOnly(array);
}

std::vector<std::uint8_t> ColumnsOfArray(const GridArray& array, int width, int height) {
  const auto in = array.unchecked<2>();
  std::vector<std::uint8_t> cells(std::size_t(width) * std::size_t(height));
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) cells[std::size_t(x) * std::size_t(height) + std::size_t(y)] = in(y, x);
  return cells;
}

// The measures' own settings, checked against the world's size.
analysis::ModelMeasureSettings MeasuringOf(int blockSide, const std::string& clusterNeighbourhood, int width,
                                           int height) {
  if (std::string why = analysis::BlockSideProblem(blockSide, width, height); !why.empty())
    throw py::value_error("block_side: " + why);
  if (clusterNeighbourhood != "moore" && clusterNeighbourhood != "von-neumann")
    throw py::value_error("cluster_neighbourhood must be 'moore' or 'von-neumann', not '" + clusterNeighbourhood + "'");
  return {blockSide, true, clusterNeighbourhood == "moore" ? Neighbourhood::Moore : Neighbourhood::VonNeumann};
}

py::dict MeasuresDict(const analysis::Measures& m) {
  py::dict result;
  for (const analysis::MeasureColumn& column : analysis::MeasureColumns()) {
    if (!column.AppliesTo(m.groups)) continue;
    const double value = column.value(m);
    if (column.whole)
      result[column.name.c_str()] = static_cast<long long>(value);
    else
      result[column.name.c_str()] = value;
  }
  return result;
}

bool IsListOfValues(const py::handle& value) {
  return !py::isinstance<py::str>(value) && !py::isinstance<py::bytes>(value) && py::isinstance<py::iterable>(value) &&
         !(py::hasattr(value, "ndim") && value.attr("ndim").cast<int>() == 0);
}

// A setting's value from Python as the settings table reads it: text as it stands, whole
// numbers, fractions with at most 6 decimals, booleans as on/off, lists joined by commas.
// Any number type is taken (numpy's included: a scalar, or an array of none dimensions),
// and any iterable of values is a list.
// A numpy value's kind of number ('b' bool, 'i' integer, 'f' float...); none for others.
std::string DtypeKind(const py::handle& value) {
  return py::hasattr(value, "dtype") ? py::str(value.attr("dtype").attr("kind")).cast<std::string>() : std::string();
}

std::string SettingText(const py::handle& value, const char* name) {
  if (py::isinstance<py::bool_>(value) || DtypeKind(value) == "b") return PyObject_IsTrue(value.ptr()) ? "on" : "off";
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (PyIndex_Check(value.ptr())) {
    const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole) throw py::error_already_set();
    return py::str(whole).cast<std::string>();
  }
  if (IsListOfValues(value)) {
    std::string text;
    for (const py::handle item : value) text += (text.empty() ? "" : ",") + SettingText(item, name);
    return text;
  }
  const py::object real = py::module_::import("numbers").attr("Real");
  const bool numpyFloat = DtypeKind(value) == "f";
  if (PyObject_IsInstance(value.ptr(), real.ptr()) == 1 || numpyFloat) {
    // A narrower float (numpy's float32) by its shortest text: float32(0.7) is 0.7, not 0.699999988.
    const py::object object = py::reinterpret_borrow<py::object>(value);
    double number = py::float_(object).cast<double>();
    if (numpyFloat && !py::isinstance<py::float_>(value))
      number = py::float_(py::module_::import("builtins").attr("float")(py::str(object))).cast<double>();
    const double millionths = number * 1e6;
    if (!(std::fabs(millionths - std::round(millionths)) < 1e-6))
      throw py::value_error(std::string(name) + " must have at most 6 decimals, not " + py::repr(value).cast<std::string>());
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", std::round(millionths) / 1e6);
    return text;
  }
  throw py::type_error(std::string(name) + " cannot be " + py::repr(value).cast<std::string>());
}

// A whole number from Python within [lowest, highest], or the reason in the runner's words
// ("seed must be a whole number from 0 to 4294967295, not 4294967296"): a bool is no
// number here, and a number too large for any C++ type is just out of range.
long long WholeNumber(const py::handle& value, const char* name, long long lowest, long long highest,
                      const char* unit) {
  // Anything that stands for a whole number (numpy's integers too) is one.
  if (!py::isinstance<py::bool_>(value) && PyIndex_Check(value.ptr())) {
    const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole) throw py::error_already_set();
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (overflow == 0 && number >= lowest && number <= highest) return number;
  }
  throw py::value_error(std::string(name) + " must be a whole number " + unit + "from " + std::to_string(lowest) +
                        " to " + std::to_string(highest) + ", not " + py::repr(value).cast<std::string>());
}

std::optional<std::uint32_t> SeedOf(const py::object& value, const char* name) {
  if (value.is_none()) return std::nullopt;
  const RunOption& seed = RunOptionNamed("seed");
  return std::uint32_t(WholeNumber(value, name, seed.lowest, seed.highest));
}

StopRule StopRuleOf(const py::object& stopWhen) {
  if (stopWhen.is_none()) return StopRule::Never;
  ModelSettings settings;
  if (std::string why = FindSetting("stop-when")->read(SettingText(stopWhen, "stop_when"), settings); !why.empty())
    throw py::value_error("stop_when: " + why);
  return settings.stopWhen;
}

// Changes during a run: "F:SETTING=VALUE" texts as the runner's --at takes them, or
// (frame, setting, value) tuples with Python's names and values ((100, "move_rule", "unhappy")).
std::vector<SettingChange> ChangesOf(const py::object& at) {
  std::vector<SettingChange> changes;
  if (at.is_none()) return changes;
  if (py::isinstance<py::str>(at)) throw py::type_error("at must be a list of changes, such as [\"100:threshold=4\"]");
  for (const py::handle item : at) {
    SettingChange change;
    if (py::isinstance<py::str>(item)) {
      if (std::string why = ReadSettingChange(item.cast<std::string>(), change); !why.empty()) throw py::value_error("at: " + why);
    } else if (py::isinstance<py::tuple>(item) && py::len(item) == 3) {
      const py::tuple parts = py::reinterpret_borrow<py::tuple>(item);
      std::string name = py::str(parts[1]).cast<std::string>();
      std::replace(name.begin(), name.end(), '_', '-');
      const std::string text = std::to_string(WholeNumber(parts[0], "at: a change's frame", 1, MaxRunFrames)) + ":" + name +
                               "=" + SettingText(parts[2], name.c_str());
      if (std::string why = ReadSettingChange(text, change); !why.empty()) throw py::value_error("at: " + why);
    } else {
      throw py::type_error("at: a change is \"F:SETTING=VALUE\" or (frame, setting, value), not " +
                           py::repr(item).cast<std::string>());
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace vellorin::python
