#include "ResourceCenterVespiraView.h"

ResourceCenterVespiraView::ResourceCenterVespiraView(QWidget* parent) : QWidget(parent) {}
ResourceCenterVespiraView::~ResourceCenterVespiraView() = default;
void ResourceCenterVespiraView::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
void ResourceCenterVespiraView::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }
void ResourceCenterVespiraView::changeEvent(QEvent* event) { QWidget::changeEvent(event); }
