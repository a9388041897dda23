#include "onboarding/AccessExplanation.h"

#include "QuillvoiceTypes.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

AccessExplanation::AccessExplanation(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

AccessExplanation::~AccessExplanation() = default;

void AccessExplanation::show(const QString& problem)
{
    if (!m_window)
        createWindow();
    if (!m_window)
        return;
    if (QQuickItem* root = m_window->rootObject())
        root->setProperty("problem", problem);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

QQuickWindow* AccessExplanation::window() const
{
    return m_window.get();
}

void AccessExplanation::createWindow()
{
    QuillvoiceTypes::registerOnce();
    if (!m_engine) {
        m_ownEngine = std::make_unique<QQmlEngine>();
        m_engine = m_ownEngine.get();
    }
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));

    auto window = std::make_unique<QQuickView>(m_engine, nullptr);
    window->setFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setTitle(tr("Talk keys and pasting"));
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    window->setMinimumSize(QSize(width, height));
    window->setMaximumSize(QSize(width, height));
    window->resize(width, height);
    window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quillvoice/onboarding/AccessExplanationView.qml")));
    if (window->status() != QQuickView::Ready) {
        for (const QQmlError& error : window->errors())
            qWarning("access explanation: %s", qPrintable(error.toString()));
        return;
    }
    if (QQuickItem* root = window->rootObject()) {
        QQuickView* view = window.get();
        connect(root, SIGNAL(closeRequested()), view, SLOT(close()));
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(width / 2, height / 2));
    }
    m_window = std::move(window);
}
