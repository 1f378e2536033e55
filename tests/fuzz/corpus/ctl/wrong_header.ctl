[Controller Settings]
name=Fuzz Stick
deadzone=0.5
