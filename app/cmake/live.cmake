# Live updates, connectivity, storage and signed addresses.
target_sources(corvane_app PRIVATE
)
