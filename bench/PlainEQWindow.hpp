#pragma once
// The peer a reviewer would write for the Operator window's EQ page when it is resized.

#include <QComboBox>
#include <QDial>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace veltro::bench {

// A plain Qt window with the Operator window's EQ page made of stock widgets and painted plainly: a
// bar (a button, a slider, a readout) over five tabs, on the EQ tab a list beside a graph (grid, a
// mark per band and an antialiased response line of one point per two pixels), under it a row per
// band (a number, a type menu, three titled dials with their readouts, a remove button) in a scroll
// area as high as the page's band list, and a toolbar.
class PlainEQWindow final : public QWidget {
public:
    explicit PlainEQWindow(int bands) {
        auto* window = new QVBoxLayout(this);
        window->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QHBoxLayout;
        bar->addWidget(new QPushButton(QStringLiteral("Start")));
        bar->addStretch(1);
        auto* master = new QSlider(Qt::Horizontal);
        master->setFixedWidth(160);
        bar->addWidget(master);
        bar->addWidget(new QLabel(QStringLiteral("0.0 dB")));
        window->addLayout(bar);
        auto* tabs = new QTabWidget;
        tabs->setDocumentMode(true);
        for (const char* title : {"Routing", "Parametric EQ", "Measure", "Profiles", "Settings"})
            tabs->addTab(new QWidget, QString::fromLatin1(title));
        window->addWidget(tabs, 1);

        auto* page = new QWidget;
        auto* outer = new QHBoxLayout(page);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* list = new QListWidget;
        list->addItems({QStringLiteral("Desk"), QStringLiteral("Sub"), QStringLiteral("Rear")});
        list->setFixedWidth(220);
        outer->addWidget(list);
        auto* column = new QVBoxLayout;
        column->addWidget(new PlainGraph(bands), 1);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setMinimumHeight(110);
        scroll->setMaximumHeight(380);
        auto* rows = new QWidget;
        auto* rowsLayout = new QVBoxLayout(rows);
        for (int i = 0; i < bands; ++i) {
            auto* row = new QHBoxLayout;
            row->setSpacing(22);
            row->addWidget(new QLabel(QString::number(i + 1)));
            auto* type = new QComboBox;
            type->addItems({QStringLiteral("Peaking"), QStringLiteral("Low Shelf"), QStringLiteral("High Shelf"),
                            QStringLiteral("Notch")});
            row->addWidget(type);
            for (const char* title : {"FREQUENCY", "GAIN", "Q"}) {
                auto* knob = new QVBoxLayout;
                knob->addWidget(new QLabel(QString::fromLatin1(title)), 0, Qt::AlignHCenter);
                auto* dial = new QDial;
                dial->setFixedSize(54, 54);
                dial->setValue(i % 100);
                knob->addWidget(dial, 0, Qt::AlignHCenter);
                knob->addWidget(new QLabel(QStringLiteral("1000 Hz")), 0, Qt::AlignHCenter);
                row->addLayout(knob);
            }
            row->addStretch(1);
            row->addWidget(new QPushButton(QStringLiteral("Remove")));
            rowsLayout->addLayout(row);
        }
        scroll->setWidget(rows);
        column->addWidget(scroll);
        auto* toolbar = new QHBoxLayout;
        for (const char* text : {"Add Band", "Flat", "Presets", "Spectrum"})
            toolbar->addWidget(new QPushButton(QString::fromLatin1(text)));
        toolbar->addStretch(1);
        toolbar->addWidget(new QLabel(QString::number(bands) + QStringLiteral(" bands")));
        column->addLayout(toolbar);
        outer->addLayout(column, 1);
        tabs->removeTab(1);
        tabs->insertTab(1, page, QStringLiteral("Parametric EQ"));
        tabs->setCurrentIndex(1);
    }

private:
    class PlainGraph final : public QWidget {
    public:
        explicit PlainGraph(int bands) : bands_(bands) { setMinimumHeight(220); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.fillRect(rect(), QColor(30, 30, 34));
            painter.setPen(QColor(70, 70, 76));
            for (int i = 1; i < 10; ++i) painter.drawLine(width() * i / 10, 0, width() * i / 10, height());
            for (int i = 1; i < 6; ++i) painter.drawLine(0, height() * i / 6, width(), height() * i / 6);
            painter.setRenderHint(QPainter::Antialiasing);
            QPolygonF line;
            for (int x = 0; x <= width(); x += 2)
                line << QPointF(x, height() * (0.5 - 0.2 * std::sin(x * 0.02)));
            painter.setPen(QPen(QColor(10, 132, 255), 2.0));
            painter.drawPolyline(line);
            painter.setPen(Qt::NoPen);
            for (int b = 0; b < bands_; ++b) {
                painter.setBrush(QColor::fromHsv(b * 45 % 360, 200, 255));
                painter.drawEllipse(QPointF(width() * (b + 0.5) / bands_, height() * (0.5 - 0.2 * std::sin(b * 0.9))),
                                    7.0, 7.0);
            }
        }

    private:
        int bands_;
    };
};

}  // namespace veltro::bench
