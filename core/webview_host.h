// Owner of the main window's web view.
#pragma once

namespace korvan {

class WebViewHost {
 public:
  virtual ~WebViewHost() = default;
};

}  // namespace korvan
