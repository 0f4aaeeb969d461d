def tak(x, y, z):
    if y < x:
        return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
    return z

def main():
    s = 0
    for i in range(5):
        s = s + tak(24, 16, 8)
    print(s)

main()
