#pragma once

#include "client/app/settings/client_settings.h"
#include "client/ui_lib/config_item.h"

#include <memory>
#include <string>
#include <vector>

// One setting of "veilpath.ini" bound to a page element: read from the user's
// file, saved through the service. A control that offers a table of values
// (a list's options, a check box's "0" and "1") shows a stored value outside
// it as the default, and stores nothing over it unless the user chose
// something other than the default.
class KWCfg_Property final : public QvCfg_Item {
 public:
  KWCfg_Property(ClientSettings& settings, bool check_box, std::wstring section, std::wstring key,
                 std::wstring default_value, std::vector<std::wstring> table = {});

  void CopyFrom(const QvCfg_Item* other) override;
  std::wstring GetKey() const override;
  // A check box's value is true when the text read is "1".
  std::uint32_t Load() override;
  // A check box saves "1" only when checked, else "0".
  std::uint32_t Save() override;

  [[nodiscard]] bool IsCheckBox() const { return check_box_; }
  [[nodiscard]] const std::wstring& Section() const { return section_; }
  [[nodiscard]] const std::wstring& Key() const { return key_; }
  [[nodiscard]] const std::wstring& Default() const { return default_; }
  // The values the control offers; empty: any.
  [[nodiscard]] const std::vector<std::wstring>& Table() const { return table_; }

 private:
  // A value stored that the table does not offer (nothing stored is none).
  [[nodiscard]] bool OutsideTable(const std::wstring& value) const;

  ClientSettings& settings_;
  bool check_box_;
  std::wstring section_;
  std::wstring key_;
  std::wstring default_;
  std::vector<std::wstring> table_;
};

// Makes a KWCfg_Property of every binding "property:<folder>/<section>/<key>";
// bindings of other schemes ("config:", "registry:") get no item.
class KWConfigFactory final : public QvConfigFactory {
 public:
  explicit KWConfigFactory(ClientSettings& settings) : settings_(settings) {}

  std::unique_ptr<QvCfg_Item> CreateItem(const platform::htmlkit::Element& element, std::uint32_t kind,
                                         const std::wstring* context, const std::wstring* key) override;

 private:
  ClientSettings& settings_;
};
