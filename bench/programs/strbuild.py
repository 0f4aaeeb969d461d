def main():
    s = ""
    for r in range(30000):
        s = "["
        for i in range(50):
            s = s + str(r + i) + ","
        s = s + "]"
    print(s)

main()
