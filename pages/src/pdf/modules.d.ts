// The PDF generator's prebuilt browser file, which ships without type declarations.
declare module 'pdfmake/build/pdfmake' {
  interface OutputDocument {
    getBuffer(): Promise<Uint8Array | ArrayBuffer>;
  }
  const pdfMake: {
    addVirtualFileSystem(files: Record<string, string>): void;
    addFonts(fonts: Record<string, Record<string, string>>): void;
    createPdf(definition: never): OutputDocument;
  };
  export default pdfMake;
}
