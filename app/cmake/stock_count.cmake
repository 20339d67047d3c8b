# Counting stock by scanning: the count screen with its review, apply and variance report.
target_sources(corvane_app PRIVATE
  features/stock/stock_count_screen.h features/stock/stock_count_screen.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  features/stock/StockCountScreen.qml
)
