// The part of madge's API the import checks use (the package ships no types).
declare module 'madge' {
  interface MadgeConfig {
    fileExtensions?: string[];
    tsConfig?: string;
    baseDir?: string;
  }
  interface MadgeResult {
    /** Each module (its path from the base folder) with the modules it imports. */
    obj(): Record<string, string[]>;
    /** Each circle of imports as the list of its modules. */
    circular(): string[][];
    warnings(): { skipped: string[] };
  }
  export default function madge(path: string, config?: MadgeConfig): Promise<MadgeResult>;
}
