#pragma once
// A picture stretched over the whole control, with the control's text drawn
// over it (transparent background, word-wrapped; left, centred or right, at
// the top or vertically centred). Without a picture the control is filled
// with the button face colour.
//
// Pictures come from the program's resources: by number (":/bitmaps/<id>")
// or by name (a resource or file path). A picture that cannot be loaded
// leaves the one shown; a change of palette loads it again.

#include <QPixmap>
#include <QString>
#include <QWidget>

class CBitmapPicture : public QWidget {
    Q_OBJECT

public:
    explicit CBitmapPicture(QWidget* parent = nullptr);

    // True when the picture was loaded and is shown.
    bool SetBitmapId(int resourceId);
    bool SetBitmapName(const QString& resourceName);
    bool HasBitmap() const { return !m_bitmap.isNull(); }
    int BitmapId() const { return m_resourceId; }
    QString BitmapName() const { return m_resourceName; }

    void SetText(const QString& text);
    QString Text() const { return m_text; }
    // Qt::AlignLeft, AlignHCenter or AlignRight, with AlignVCenter to centre
    // the text vertically (at the top otherwise).
    void SetTextAlignment(Qt::Alignment alignment);

    // Where the numbered pictures are found.
    static QString ResourcePath(int resourceId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool Load(const QString& path);

    QPixmap m_bitmap;
    int m_resourceId = -1;
    QString m_resourceName;
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignTop;
};
