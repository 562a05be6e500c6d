# Unlock-a-level screen: the harp flourish, shared with the resource-root copy.
harpFlourish
