# Finishing a stock transfer: the transfer cart screen with its commit, and the shop station
# that fills the cart from a barcode scanner.
target_sources(corvane_app PRIVATE
  features/cart/cart_screen.h features/cart/cart_screen.cpp
  features/cart/shop_station_screen.h features/cart/shop_station_screen.cpp
)
qt_target_qml_sources(corvane_app QML_FILES
  features/cart/CartScreen.qml
  features/cart/CartLineCard.qml
  features/cart/ShopStationScreen.qml
)
