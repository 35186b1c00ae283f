// The encoder's host for programs without windows (benchmarks, the frame-encoding tool): no
// indicator, no dialog timer, and the messages on standard output, a line each, instead of in
// message boxes that nobody would answer.
#pragma once

#include "encode/avi_encoder_win.h"

#include <cstdio>
#include <string>

namespace snapmoth {

class HeadlessEncoderHost final : public EncoderHost {
public:
    SIZE previewSize() override { return {1, 1}; }
    void showPreview(const BITMAPINFO*, const void*) override {}
    void showProgress(const std::wstring&) override {}
    void prepareProgressWindow() override {}
    void unloadIndicator() override {}
    void enableDialogTimer(bool) override {}
    void showMessage(std::wstring_view text, UINT) override {
        std::printf("message: %ls\n", std::wstring(text).c_str());
        std::fflush(stdout);
    }
};

}  // namespace snapmoth
