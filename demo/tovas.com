stand-in for tovas.com, a program of the KAVENTIR product
