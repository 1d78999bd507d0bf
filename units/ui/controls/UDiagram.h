#pragma once

#include <vector>

#include <QString>
#include <QWidget>

// The recorder window's area chart of the last MaxItems values with a caption. UI thread.
class TDiagram final : public QWidget {
public:
    explicit TDiagram(QWidget* parent = nullptr);

    void Add(float value);
    void Clear();
    // n = -1: half the control's width.
    void SetMaxItems(int n);
    [[nodiscard]] int MaxItems() const { return static_cast<int>(FData.size()); }
    [[nodiscard]] float Maximum() const { return FMaximum; }
    [[nodiscard]] const QString& Text() const { return FText; }
    void SetText(const QString& text);
    // Values in order, oldest first (the written ones only).
    [[nodiscard]] std::vector<float> Values() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<float> FData = std::vector<float>(20, 0.0F);
    QString FText;
    float FMaximum = 0.0F;
    int FIndex = -1;
};
