export interface DistCheck {
  /** The file of each role ("index script", "stylesheet", ...), relative to the folder. */
  files: Record<string, string>;
  problems: string[];
}
export function checkDist(dir: string): DistCheck;
