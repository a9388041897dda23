#pragma once

#include <QString>

// Makes one more key an Alt modifier (Mod1) on the display for as long as it lives, the
// way a keyboard-layout change does, and puts the modifier map back afterwards.
class AltModifierKey {
public:
    AltModifierKey(const QString& display, unsigned int keyCode);
    ~AltModifierKey();
    AltModifierKey(const AltModifierKey&) = delete;
    AltModifierKey& operator=(const AltModifierKey&) = delete;

    [[nodiscard]] bool isActive() const { return m_active; }

private:
    void* m_display = nullptr;
    void* m_original = nullptr;
    bool m_active = false;
};
